#include "KdMBCS.h"

#include "Character.h"

namespace {

// The code-unit index after stepping `count` characters from `index`,
// stopping at the end of the text.
std::size_t SkipCharacters(const String& S, std::size_t index, int count) {
  for (int i = 0; i < count && index < S.size(); ++i) index = CharNext(S, index);
  return index;
}

}  // namespace

String MBCSCopy(const String& S, int Index, int Count) {
  const std::size_t start = SkipCharacters(S, 0, Index - 1);
  if (start >= S.size()) return String();
  const std::size_t end = SkipCharacters(S, start, Count);
  return S.substr(start, end - start);
}

void MBCSDelete(String& S, int Index, int Count) {
  const std::size_t start = SkipCharacters(S, 0, Index - 1);
  if (start >= S.size()) return;
  const std::size_t end = SkipCharacters(S, start, Count);
  S.erase(start, end - start);
}
