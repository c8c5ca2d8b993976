#pragma once
// fontconfig's answer to a face request: the file and face index it chooses
// and how closely its family answers the name. The font services ask here for
// every request, and the maintainer's tool StandardFaces asks here too when it
// records the answers for the standard faces, so the two can never differ in
// how a request is put to fontconfig.
//
// fontconfig is called through a table of its functions: the font services
// load the library when a face is first asked of fontconfig (most reports
// ask only for the standard faces, answered from the user's cache of its
// answers, detail/FontAnswerCache.h), the tool fills the table with the
// functions it links.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FontServices.h"
#include "SharedLibrary.h"

namespace kdfont {

// The fontconfig functions the font services call.
#define KD_FONTCONFIG_FUNCTIONS(X) \
  X(FcInit)                        \
  X(FcPatternCreate)               \
  X(FcPatternAddString)            \
  X(FcPatternAddInteger)           \
  X(FcPatternAddBool)              \
  X(FcWeightFromOpenType)          \
  X(FcConfigSubstitute)            \
  X(FcDefaultSubstitute)           \
  X(FcPatternIterStart)            \
  X(FcPatternFindIter)             \
  X(FcPatternIterValueCount)       \
  X(FcPatternIterGetValue)         \
  X(FcFontMatch)                   \
  X(FcFontSort)                    \
  X(FcPatternDestroy)              \
  X(FcPatternGetString)            \
  X(FcPatternGetInteger)           \
  X(FcPatternGetBool)              \
  X(FcPatternGetCharSet)           \
  X(FcCharSetHasChar)              \
  X(FcConfigGetConfigFiles)        \
  X(FcConfigGetConfigDirs)         \
  X(FcConfigGetFontDirs)           \
  X(FcStrListNext)                 \
  X(FcStrListDone)
KD_FUNCTION_TABLE(TFontConfigLibrary, KD_FONTCONFIG_FUNCTIONS);

struct TFontConfigAnswer {
  std::string File;  // empty when fontconfig has no font at all
  int Index = 0;
  TFontMatchKind Kind = mkMissing;
};

// ASCII letters folded to lower case; font names compare this way.
inline std::string FoldAscii(std::string utf8) {
  for (char& c : utf8)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return utf8;
}

// Language hint for fontconfig from a character set, so that a font covering
// that script is preferred when the name does not decide.
inline const char* CharSetLanguage(std::uint8_t charSet) {
  switch (charSet) {
    case SHIFTJIS_CHARSET:
      return "ja";
    case HANGEUL_CHARSET:
    case JOHAB_CHARSET:
      return "ko";
    case GB2312_CHARSET:
      return "zh-cn";
    case CHINESEBIG5_CHARSET:
      return "zh-tw";
    case GREEK_CHARSET:
      return "el";
    case TURKISH_CHARSET:
      return "tr";
    case VIETNAMESE_CHARSET:
      return "vi";
    case HEBREW_CHARSET:
      return "he";
    case ARABIC_CHARSET:
      return "ar";
    case BALTIC_CHARSET:
      return "lt";
    case RUSSIAN_CHARSET:
      return "ru";
    case THAI_CHARSET:
      return "th";
    case EASTEUROPE_CHARSET:
      return "pl";
    default:
      return nullptr;
  }
}

// Asks fontconfig (initialising it when needed). `faceUtf8` empty asks for
// "sans-serif", or "monospace" when `fixed`.
inline TFontConfigAnswer MatchWithFontConfig(const TFontConfigLibrary& fc, const std::string& faceUtf8, int weight,
                                             bool italic, std::uint8_t charSet, bool fixed) {
  TFontConfigAnswer answer;
  if (!fc.FcInit()) return answer;
  FcPattern* pattern = fc.FcPatternCreate();
  if (!pattern) return answer;
  const char* family = !faceUtf8.empty() ? faceUtf8.c_str() : fixed ? "monospace" : "sans-serif";
  fc.FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  fc.FcPatternAddInteger(pattern, FC_WEIGHT, fc.FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
  fc.FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (const char* lang = CharSetLanguage(charSet))
    fc.FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  fc.FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  fc.FcDefaultSubstitute(pattern);

  // The families fontconfig binds strongly to the requested name: the name
  // itself and its configured metric-compatible stand-ins. Weakly bound
  // entries are generic fallbacks.
  std::vector<std::string> strongFamilies;
  FcPatternIter iter;
  fc.FcPatternIterStart(pattern, &iter);
  if (fc.FcPatternFindIter(pattern, &iter, FC_FAMILY)) {
    const int count = fc.FcPatternIterValueCount(pattern, &iter);
    for (int i = 0; i < count; ++i) {
      FcValue value;
      FcValueBinding binding;
      if (fc.FcPatternIterGetValue(pattern, &iter, i, &value, &binding) != FcResultMatch) continue;
      if (binding == FcValueBindingWeak || value.type != FcTypeString) break;
      strongFamilies.push_back(FoldAscii(reinterpret_cast<const char*>(value.u.s)));
    }
  }

  FcResult fcResult = FcResultNoMatch;
  FcPattern* match = fc.FcFontMatch(nullptr, pattern, &fcResult);
  fc.FcPatternDestroy(pattern);
  if (!match) return answer;
  FcChar8* file = nullptr;
  if (fc.FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
    fc.FcPatternGetInteger(match, FC_INDEX, 0, &answer.Index);
    answer.File = reinterpret_cast<const char*>(file);
    answer.Kind = mkSubstitute;
    const std::string wanted = FoldAscii(faceUtf8);
    FcChar8* name = nullptr;
    for (int i = 0; !faceUtf8.empty() && fc.FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
      const std::string folded = FoldAscii(reinterpret_cast<const char*>(name));
      if (folded == wanted) {
        answer.Kind = mkExact;
        break;
      }
      if (std::find(strongFamilies.begin(), strongFamilies.end(), folded) != strongFamilies.end())
        answer.Kind = mkAlias;
    }
  }
  fc.FcPatternDestroy(match);
  return answer;
}

}  // namespace kdfont
