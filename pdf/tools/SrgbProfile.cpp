// Writes the sRGB ICC profile that PDF/A output intents embed, as a C++
// array, made with Little CMS at build time: version 2.1, which PDF/A-1 (on
// PDF 1.4) requires and every later level accepts, and with a fixed creation
// date so that the same sources always give the same profile bytes (about
// 700 bytes).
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
// Points of the transfer curve's table: linear between them, the curve is
// within 0.03 of an 8-bit level of the exact one.
constexpr std::size_t Entries = 64;

bool Fail(const char* What) {
  std::fprintf(stderr, "kd_srgb_profile: %s\n", What);
  return false;
}

bool Write(const char* Path) {
  // sRGB's primaries and white point with its transfer curve as a table of
  // Entries points: readers invert the curve when they set up a transform,
  // for every page in poppler's case, and Little CMS's own sRGB profile, with
  // 4096 points, cost pdftotext about 90 ms a page for it (64 points: 3 ms).
  const cmsCIExyY White = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE Primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
  const cmsFloat64Number Parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* Exact = cmsBuildParametricToneCurve(nullptr, 4, Parameters);
  std::vector<cmsUInt16Number> Table(Entries);
  for (std::size_t I = 0; I < Table.size(); ++I) {
    const double Value = cmsEvalToneCurveFloat(Exact, static_cast<cmsFloat32Number>(I / (Table.size() - 1.0)));
    Table[I] = static_cast<cmsUInt16Number>(Value * 65535.0 + 0.5);
  }
  cmsFreeToneCurve(Exact);
  cmsToneCurve* Curve = cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(Table.size()), Table.data());
  cmsToneCurve* Curves[3] = {Curve, Curve, Curve};
  cmsHPROFILE Profile = Curve ? cmsCreateRGBProfile(&White, &Primaries, Curves) : nullptr;
  cmsFreeToneCurve(Curve);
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
