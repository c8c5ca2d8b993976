// Writes the sRGB ICC profile that PDF/A output intents embed, as a C++
// array, made with Little CMS at build time: version 2.1, which PDF/A-1 (on
// PDF 1.4) requires and every later level accepts, and with a fixed creation
// date so that the same sources always give the same profile bytes.
//
// usage: kd_srgb_profile OUT.inc
#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Header offsets of the ICC profile format.
constexpr std::size_t DateOffset = 24;  // 12 bytes: year, month, day, hour, minute, second
constexpr std::size_t DateSize = 12;

bool Fail(const char* What) {
  std::fprintf(stderr, "kd_srgb_profile: %s\n", What);
  return false;
}

bool Write(const char* Path) {
  cmsHPROFILE Profile = cmsCreate_sRGBProfile();
  if (!Profile) return Fail("Little CMS could not make the sRGB profile");
  cmsSetProfileVersion(Profile, 2.1);
  cmsMLU* Description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(Description, "en", "US", "sRGB IEC61966-2.1");
  cmsWriteTag(Profile, cmsSigProfileDescriptionTag, Description);
  cmsMLUfree(Description);
  cmsUInt32Number Size = 0;
  bool Made = cmsSaveProfileToMem(Profile, nullptr, &Size) != 0;
  std::vector<unsigned char> Bytes(Size);
  Made = Made && cmsSaveProfileToMem(Profile, Bytes.data(), &Size) != 0;
  cmsCloseProfile(Profile);
  if (!Made || Bytes.size() < DateOffset + DateSize) return Fail("Little CMS could not write the profile");
  // 2000-01-01 00:00:00: the profile's content, not the build's time.
  const unsigned char Date[DateSize] = {0x07, 0xD0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  std::memcpy(Bytes.data() + DateOffset, Date, DateSize);

  std::FILE* Out = std::fopen(Path, "w");
  if (!Out) return Fail("cannot create the output file");
  std::fputs("// Made by kd_srgb_profile with Little CMS; do not edit.\n", Out);
  for (std::size_t I = 0; I < Bytes.size(); ++I) std::fprintf(Out, "%u,%s", Bytes[I], I % 24 == 23 ? "\n" : "");
  std::fputs("\n", Out);
  return std::fclose(Out) == 0 || Fail("cannot write the output file");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kd_srgb_profile OUT.inc\n", stderr);
    return 2;
  }
  return Write(argv[1]) ? 0 : 1;
}
