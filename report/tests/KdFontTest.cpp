/*
 * Tests the font manager that caches one handler per font key and measures text through it. A
 * helper builds every font at 600 pixels per inch, and the manager picks or creates the handler
 * for a font's key and scales the handler's widths to the font's size. The tests check which font
 * properties split the cache and which share it, fixed-pitch and TrueType widths, including
 * characters the face lacks, and that the base handler is abstract. Two tests cover threads: a
 * racing subclass makes four threads build handlers at once, and a shared manager is measured from
 * two threads against single-thread results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "KdFont.h"

namespace {

// The fixed 600 pixels per inch means 12 points give an em of 12 / 72 * 600 = 100 pixels, the
// figure later tests rely on.
TFont MakeFont(const String& name, int points, TFontStyles style = {}, TFontPitch pitch = fpDefault) {
  TFont font;
  font.SetPixelsPerInch(600);
  font.SetName(name);
  font.SetSize(points);
  font.SetStyle(style);
  font.SetPitch(pitch);
  return font;
}

}  // namespace

TEST(GetFontKey, NameCharSetBoldItalicAndPitchOnly) {
  struct Case {
    TFontStyles Style;
    TFontPitch Pitch;
    std::uint8_t CharSet;
    String Expected;
  };
  const Case cases[] = {
      {{}, fpDefault, 1, u"Arial|1"},
      {{fsBold, fsItalic}, fpVariable, 0, u"Arial|0|B|I|V"},
      {{fsUnderline, fsStrikeOut}, fpFixed, 238, u"Arial|238|F"},
  };
  for (const Case& c : cases) {
    TFont font = MakeFont(u"Arial", 10, c.Style, c.Pitch);
    font.SetCharSet(c.CharSet);
    font.SetColor(clRed);
    EXPECT_EQ(GetFontKey(font), c.Expected);
  }
}

TEST(TKDFontManager, SizesShareOneHandlerAndWidthsScale) {
  TKDFontManager manager;
  const TFont small = MakeFont(u"Arial", 12);
  const TFont large = MakeFont(u"Arial", 24);
  // Size is not part of the key, so 12 and 24 point Arial share one handler. Doubling the points
  // doubles the width to within a pixel of rounding.
  EXPECT_EQ(manager.GetFontHandler(small), manager.GetFontHandler(large));
  const int w12 = manager.TextWidth(small, u"The quick brown fox");
  const int w24 = manager.TextWidth(large, u"The quick brown fox");
  EXPECT_GT(w12, 0);
  EXPECT_NEAR(w24, 2 * w12, 1);
  EXPECT_EQ(manager.TextWidth(small, u""), 0);
  // Count is the number of cached handlers. It is one here because both sizes map to one key.
  EXPECT_EQ(manager.Count(), 1);
}

TEST(TKDFontManager, BoldGetsItsOwnHandlerUnderlineDoesNot) {
  TKDFontManager manager;
  TKDBaseFontHandler* regular = manager.GetFontHandler(MakeFont(u"Arial", 12));
  TKDBaseFontHandler* bold = manager.GetFontHandler(MakeFont(u"Arial", 12, {fsBold}));
  TKDBaseFontHandler* underlined = manager.GetFontHandler(MakeFont(u"Arial", 12, {fsUnderline}));
  EXPECT_NE(regular, bold);
  EXPECT_EQ(regular, underlined);
  // "ARIAL" at 30 points still returns the regular handler, so names are compared without case. A
  // Count of 2 shows that only the bold key added an entry.
  EXPECT_EQ(manager.GetFontHandler(MakeFont(u"ARIAL", 30)), regular);  // face names ignore case
  EXPECT_EQ(manager.Count(), 2);
  EXPECT_GT(manager.TextWidth(MakeFont(u"Arial", 12, {fsBold}), u"Kalendo"),
            manager.TextWidth(MakeFont(u"Arial", 12), u"Kalendo"));
}

TEST(TKDFontManager, FixedPitchMeasuresNTimesTheWidthOfA) {
  TKDFontManager manager;
  const TFont courier = MakeFont(u"Courier New", 10);
  // Courier New is served by the non-proportional handler. The next lines show that it gives every
  // character the width of 'A'.
  ASSERT_NE(dynamic_cast<TKDNonProportionalFontHandler*>(manager.GetFontHandler(courier)), nullptr);
  const int a = manager.TextWidth(courier, u"A");
  EXPECT_GT(a, 0);
  // Both strings are seven characters, so they measure the same. NEAR allows seven times one
  // rounded 'A' to differ by a pixel from the scaled total.
  EXPECT_EQ(manager.TextWidth(courier, u"il.W  M"), manager.TextWidth(courier, u"AAAAAAA"));
  EXPECT_NEAR(manager.TextWidth(courier, u"AAAAAAA"), 7 * a, 1);
}

TEST(TKDTrueTypeFontHandler, CharactersAboveLatin1) {
  TKDFontManager manager;
  const TFont arial = MakeFont(u"Arial", 12);  // 100 pixels per em
  auto* handler = dynamic_cast<TKDTrueTypeFontHandler*>(manager.GetFontHandler(arial));
  ASSERT_NE(handler, nullptr);
  // The width of U+0001 serves as the missing-glyph width that later lines compare against.
  const int missing = manager.TextWidth(arial, u"\u0001");
  // Characters of the ANSI code page measure as themselves: the em dash is a
  // full em, the euro sign as wide as a digit.
  EXPECT_EQ(manager.TextWidth(arial, u"\u2014"), 100);
  EXPECT_EQ(manager.TextWidth(arial, u"\u20AC"), manager.TextWidth(arial, u"0"));
  // Anything else measures as the glyph that draws it: the face's own, or
  // that of the face standing in for it; a surrogate pair is one character,
  // a lone surrogate is drawn as U+FFFD, and a character no face has as the
  // missing glyph.
  const TFontFacePtr face = FindFontFace(TFontRequest{u"Arial"}).Face;
  // The expected width of a character is the advance from whichever face DrawingFace chooses,
  // scaled from that face's units per em to the 100-pixel em.
  auto drawn = [&](char32_t c) {
    const TFontFacePtr by = DrawingFace(face, c);
    return ScaleFontUnits(by->AdvanceWidth(c), 100, by->Metrics().UnitsPerEm);
  };
  // Omega is in Arial itself, while U+4E2D is drawn by another face.
  EXPECT_EQ(DrawingFace(face, U'\u03A9'), face);
  EXPECT_NE(DrawingFace(face, U'\u4E2D'), face);
  EXPECT_NEAR(manager.TextWidth(arial, u"\u03A9"), drawn(U'\u03A9'), 1);
  EXPECT_NEAR(manager.TextWidth(arial, u"\u4E2D"), drawn(U'\u4E2D'), 1);
  EXPECT_NE(manager.TextWidth(arial, u"\u4E2D"), missing);
  EXPECT_NEAR(manager.TextWidth(arial, u"\U0001F600"), drawn(U'\U0001F600'), 1);
  EXPECT_NEAR(manager.TextWidth(arial, u"\xD800"), drawn(U'\uFFFD'), 1);
  // For U+10FFFD the test expects no face to have a glyph, so it measures as the missing glyph.
  EXPECT_EQ(manager.TextWidth(arial, u"\U0010FFFD"), missing);
  // Fixed pitch: the face's own characters one cell each, others their glyph.
  const TFont mono = MakeFont(u"Courier New", 12);
  const int cell = manager.TextWidth(mono, u"A");
  // Zhe and Omega are both in Courier New, so each takes exactly one cell. U+4E2D comes from
  // another face and measures wider than a cell.
  EXPECT_EQ(manager.TextWidth(mono, u"\u0416\u03A9"), 2 * cell);
  EXPECT_GT(manager.TextWidth(mono, u"\u4E2D"), cell);
}

TEST(TKDBaseFontHandler, TextWidthIsAbstract) {
  const TFont font = MakeFont(u"Arial", 12);
  // The base handler can be built directly, but measuring through it throws EAbstractError.
  TKDBaseFontHandler handler(font);
  EXPECT_THROW(handler.TextWidth(u"x", 600, 12), EAbstractError);
}

namespace {

// Counts the TCountedHandler objects still alive, so the race test can see whether the losing
// handlers were destroyed.
std::atomic<int> LiveHandlers{0};

class TCountedHandler : public TKDTrueTypeFontHandler {
 public:
  explicit TCountedHandler(const TFont& Font) : TKDTrueTypeFontHandler(Font) { ++LiveHandlers; }
  ~TCountedHandler() override { --LiveHandlers; }
};

// Holds every measuring thread until all have measured, so that each misses
// the cache and builds its own handler before any of them stores one.
class TRacingManager : public TKDFontManager {
 public:
  // The latch is sized to the thread count, so each CreateHandler call blocks until that many
  // threads have entered it.
  explicit TRacingManager(int threads) : FAllMeasured(threads) {}
  std::atomic<int> Created{0};

 protected:
  std::unique_ptr<TKDBaseFontHandler> CreateHandler(const TFont& Font) override {
    auto handler = std::make_unique<TCountedHandler>(Font);
    ++Created;
    // Waiting after building but before returning means no thread can store its handler until
    // every thread has built one. With fewer callers than the latch count this wait never ends.
    FAllMeasured.arrive_and_wait();
    return handler;
  }

 private:
  std::latch FAllMeasured;
};

}  // namespace

// Four handlers get built, but only one is kept and handed to every thread. LiveHandlers falling
// to 1 shows the other three were freed, and the kept one is freed when the manager leaves scope.
TEST(TKDFontManager, RacingThreadsLeaveOneHandlerAndFreeTheOthers) {
  constexpr int threads = 4;
  {
    TRacingManager manager(threads);
    std::vector<TKDBaseFontHandler*> got(threads);
    std::vector<int> widths(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
      workers.emplace_back([&, i] {
        const TFont font = MakeFont(u"Arial", 12);
        got[i] = manager.GetFontHandler(font);
        widths[i] = manager.TextWidth(font, u"Hello World");
      });
    for (std::thread& t : workers) t.join();

    EXPECT_EQ(manager.Created, threads);
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(LiveHandlers, 1);
    for (int i = 1; i < threads; ++i) {
      EXPECT_EQ(got[i], got[0]);
      EXPECT_EQ(widths[i], widths[0]);
    }
  }
  EXPECT_EQ(LiveHandlers, 0);
}

TEST(TKDFontManager, ConcurrentMeasuringAgreesWithOneThread) {
  // FontManager() gives a shared manager. The expected widths are taken on this thread first,
  // which also fills the cache before the workers start.
  TKDFontManager& manager = FontManager();
  const std::vector<TFont> fonts = {MakeFont(u"Arial", 10), MakeFont(u"Arial", 11, {fsBold}),
                                    MakeFont(u"Times New Roman", 12, {fsItalic}), MakeFont(u"Courier New", 9)};
  const String text = u"Concurrent measuring, 0123456789";
  std::vector<int> expected;
  for (const TFont& font : fonts) expected.push_back(manager.TextWidth(font, text));

  std::atomic<int> mismatches{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; ++t)
    workers.emplace_back([&] {
      for (int round = 0; round < 2000; ++round) {
        // Each worker cycles through the four fonts, so 2000 rounds measure each font 500 times
        // per thread.
        const std::size_t i = static_cast<std::size_t>(round) % fonts.size();
        if (manager.TextWidth(fonts[i], text) != expected[i]) ++mismatches;
      }
    });
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(mismatches, 0);
}
