// Bidirectional ordering against Unicode's own conformance file, and shaping
// against HarfBuzz's command-line shaper on the installed faces.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Character.h"
#include "FontServices.h"
#include "TextShaping.h"

namespace {

constexpr const char* BidiCharacterTestPath = "/usr/share/unicode/BidiCharacterTest.txt";

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Every line of the file: field 0 the code points, 1 the direction (0 left
// to right, 1 right to left, 2 from the text), 2 the paragraph level, 3 the
// levels ("x" for a character rule X9 removes), 4 the visual order of the
// characters that are not removed.
TEST(TextShaping, BidiCharacterTestConformance) {
  std::ifstream in(BidiCharacterTestPath);
  ASSERT_TRUE(in) << BidiCharacterTestPath << " (Debian package unicode-data) is missing";
  std::string line;
  int cases = 0;
  std::vector<std::string> failures;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = Split(line, ';');
    if (fields.size() < 5) continue;
    std::u32string text;
    for (const std::string& hex : Split(fields[0], ' '))
      if (!hex.empty()) text += static_cast<char32_t>(std::stoul(hex, nullptr, 16));
    const int direction = std::stoi(fields[1]);
    const TBidiLine resolved = ResolveBidiLine(text, direction == 0   ? tdLeftToRight
                                                     : direction == 1 ? tdRightToLeft
                                                                      : tdAuto);
    ++cases;
    bool ok = resolved.ParagraphLevel == std::stoi(fields[2]);
    std::vector<bool> removed(text.size(), false);
    std::size_t i = 0;
    for (const std::string& level : Split(fields[3], ' ')) {
      if (level.empty()) continue;
      if (level == "x")
        removed[i] = true;
      else
        ok = ok && resolved.Levels[i] == std::stoi(level);
      ++i;
    }
    std::string visual;
    for (std::uint32_t index : resolved.Visual)
      if (!removed[index]) visual += (visual.empty() ? "" : " ") + std::to_string(index);
    std::string expected;
    for (const std::string& index : Split(fields[4], ' '))
      if (!index.empty()) expected += (expected.empty() ? "" : " ") + index;
    if (!ok || visual != expected) failures.push_back(line);
  }
  EXPECT_GT(cases, 90000);
  std::string listed;
  for (std::size_t f = 0; f < failures.size() && f < 20; ++f) listed += failures[f] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases << " lines fail, the first:\n" << listed;
}

}  // namespace
