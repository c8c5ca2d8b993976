#pragma once
// Code texts written with readable stand-ins for the control characters:
// '[' group start, '|' code separator, '~' ignored character, ']' group end.
#include <string_view>

#include "KdKDTF.h"

namespace kdtest {

inline String K(std::u16string_view Readable) {
  String S(Readable);
  for (char16_t& C : S) {
    if (C == u'[') C = KDTFGroupStart;
    if (C == u'|') C = KDTFCodeSeparator;
    if (C == u'~') C = KDTFIgnored;
    if (C == u']') C = KDTFGroupEnd;
  }
  return S;
}

// The stand-ins back in place of group starts, separators and group ends.
inline String Readable(String S) {
  for (char16_t& C : S) {
    if (C == KDTFGroupStart) C = u'[';
    if (C == KDTFCodeSeparator) C = u'|';
    if (C == KDTFGroupEnd) C = u']';
  }
  return S;
}

}  // namespace kdtest
