// Opens Pdfwerk's window offscreen in a scratch folder, clicks its buttons and
// checks the PDF files with the command-line readers (qpdf, pdfinfo,
// pdftotext, pdfimages, pdftoppm).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CaptionFit.h"
#include "Colors.h"
#include "FakeSpooler.h"
#include "KdDefine.h"
#include "KdPreview.h"
#include "KdPrinter.h"
#include "Opening.h"
#include "SampleContent.h"
#include "SampleWindow.h"
#include "Samples.h"
#include "TestSupport.h"
#include "WindowLook.h"

namespace {

namespace fs = std::filesystem;

class TRecordingOpener final : public TFileOpener {
 public:
  void Open(const QString& fileName) override {
    // Every call is recorded before any failure is reported.
    Opened.push_back(fileName);
    // The failure is reported inside Open itself, so it has reached the window before Click
    // returns.
    if (!FailWith.isEmpty()) Fail(fileName, FailWith);
  }
  std::vector<QString> Opened;
  QString FailWith;  // when set, every Open fails with this reason
};

// A word that pdftotext found, with its box in points from the page's top-left corner.
struct TWord {
  std::string Text;
  double XMin, YMin, XMax, YMax;
};

// Returns one list of words per page in the order pdftotext writes them. An exit code other than 0
// is recorded as a test failure but still returns what was parsed.
std::vector<std::vector<TWord>> WordBoxes(const fs::path& pdf) {
  const kdtest::CommandResult r = kdtest::RunCommand({"pdftotext", "-bbox", pdf.string(), "-"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  std::vector<std::vector<TWord>> pages;
  static const std::regex token(
      R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(r.Out.begin(), r.Out.end(), token); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    // The first alternative, "<page ", has no groups, so an unmatched group 1 starts a new page;
    // later words go to the latest page.
    if (!m[1].matched) {
      pages.emplace_back();
      continue;
    }
    pages.back().push_back(TWord{m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return pages;
}

std::vector<std::string> Words(const std::string& text) {
  // Splitting on any whitespace makes the comparisons ignore line breaks and spacing.
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::vector<std::string> Memo2Words() {
  std::string text;
  // The empty lines between paragraphs add no words, so the result is the long text's words in
  // reading order.
  for (const String& line : Memo2Lines()) text += StringToUtf8(line) + "\n";
  return Words(text);
}

// Pixels of `a` whose grey differs by more than a quarter of the range from
// every pixel of `b` within one pixel of the same place.
int UnmatchedPixels(const QImage& a, const QImage& b) {
  int unmatched = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      // 255 is the largest possible grey difference, so a pixel with no neighbour in range stays
      // unmatched.
      int nearest = 255;
      for (int ny = std::max(0, y - 1); ny <= std::min(b.height() - 1, y + 1); ++ny)
        for (int nx = std::max(0, x - 1); nx <= std::min(b.width() - 1, x + 1); ++nx)
          nearest = std::min(nearest, std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(nx, ny))));
      if (nearest > 64) ++unmatched;
    }
  return unmatched;
}

struct Pdfwerk : ::testing::Test {
  void SetUp() override {
    OldDir = fs::current_path();
    // The samples write relative file names, so the working directory moves into the scratch
    // folder before the window exists.
    fs::current_path(Dir.Path());
    Form = std::make_unique<TSampleWindow>(Opener);
    // Both displays are replaced, so no message box can block the test.
    Form->SetErrorDisplay([this](const QString& message) { Errors.push_back(message); });
    Form->SetNoticeDisplay([this](const QString& message, const QString& folder) {
      Notices.push_back(message);
      NoticeFolders.push_back(folder);
    });
    Form->show();
  }
  void TearDown() override {
    // The window is destroyed before the old directory comes back.
    Form.reset();
    fs::current_path(OldDir);
  }

  template <typename T>
  T* Find(const char* name) {
    T* widget = Form->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
  static int Pages(const fs::path& pdf) {
    const kdtest::CommandResult r = kdtest::RunCommand({"pdfinfo", pdf.string()});
    std::smatch m;
    // Returns -1 when pdfinfo prints no page count, for instance for a missing or broken file.
    return std::regex_search(r.Out, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1]) : -1;
  }
  static std::string Text(const fs::path& pdf, int page = 0) {
    std::vector<std::string> argv = {"pdftotext"};
    // Page 0 means the whole document; any other page limits pdftotext to that one page.
    if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    argv.insert(argv.end(), {pdf.string(), "-"});
    return kdtest::RunCommand(argv).Out;
  }
  static void ExpectValid(const fs::path& pdf) {
    const kdtest::CommandResult r = kdtest::RunCommand({"qpdf", "--check", pdf.string()});
    EXPECT_EQ(r.ExitCode, 0) << pdf << "\n" << r.Out << r.Err;
  }

  kdtest::TempDir Dir;
  fs::path OldDir;
  TRecordingOpener Opener;
  std::unique_ptr<TSampleWindow> Form;
  std::vector<QString> Errors;
  std::vector<QString> Notices;
  std::vector<QString> NoticeFolders;
  // Resolved against the current directory at call time, which SetUp has made the scratch folder.
  static QString Absolute(const char* file) { return QString::fromStdString((fs::current_path() / file).string()); }
  void ChooseAction(const char* action) {
    auto* box = Find<QComboBox>("sampleAction");
    // findText gives -1 for an unknown entry, which clears the selection; the assertion then fails
    // on the empty text.
    box->setCurrentIndex(box->findText(action));
    ASSERT_EQ(box->currentText(), action);
  }
};

TEST_F(Pdfwerk, WindowMatchesItsDescription) {
  EXPECT_EQ(Form->windowTitle(),
            "Example on how to create PDF documents from Delphi using Zephra - https://www.example.com");
  EXPECT_EQ(Form->size(), QSize(705, 470));
  // Centred on the primary screen within 2 pixels of Manhattan distance.
  EXPECT_LE((Form->geometry().center() - QApplication::primaryScreen()->availableGeometry().center()).manhattanLength(),
            2);
  EXPECT_EQ(QFontInfo(Form->font()).family(), "Tahoma");
  EXPECT_EQ(Form->font().pixelSize(), 11);
  const TColor face = ColorToRGB(clBtnFace);
  EXPECT_EQ(Form->palette().color(QPalette::Window), QColor(GetRValue(face), GetGValue(face), GetBValue(face)));

  const struct {
    const char* Name;
    QRect Geometry;
    const char* Caption;
  } controls[] = {
      {"helloWorldButton", {64, 16, 95, 25}, "1. Hello World!"},
      {"memoToPdfButton", {64, 71, 95, 25}, "2. Memo to PDF"},
      {"memoLines", {64, 102, 375, 112}, nullptr},
      {"multiplePagesButton", {64, 237, 95, 25}, "3. Multiple pages"},
      {"bitmapToPdfButton", {546, 16, 95, 25}, "4. Bitmap to PDF"},
      {"allToPdfButton", {546, 237, 95, 25}, "5. All to PDF"},
      {"exitButton", {640, 437, 57, 25}, "Exit"},
      {"longText", {64, 268, 577, 148}, nullptr},
      {"picture", {490, 71, 167, 137}, nullptr},
  };
  for (const auto& c : controls) {
    QWidget* widget = Find<QWidget>(c.Name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), c.Geometry) << c.Name;
    if (c.Caption != nullptr) {
      EXPECT_EQ(qobject_cast<QPushButton*>(widget)->text(), c.Caption);
    }
  }

  // Tab order: the focusable controls of the window, following the focus chain.
  std::vector<QString> order;
  QWidget* w = Find<QWidget>("helloWorldButton");
  do {
    // Only direct children of the window that take tab focus count; the walk goes once around the
    // chain.
    if (w->parentWidget() == Form.get() && (w->focusPolicy() & Qt::TabFocus)) order.push_back(w->objectName());
    w = w->nextInFocusChain();
  } while (w != Find<QWidget>("helloWorldButton"));
  EXPECT_EQ(order,
            (std::vector<QString>{"helloWorldButton", "memoToPdfButton", "memoLines", "multiplePagesButton",
                                  "bitmapToPdfButton", "allToPdfButton", "exitButton", "longText", "sampleAction"}));

  auto* memo1 = Find<QPlainTextEdit>("memoLines");
  EXPECT_EQ(memo1->toPlainText(),
            "Lines from this memo will be printed to PDF.\nThis is sample line text number 2.\n"
            "This is sample line text number 3.\nThis is sample line text number 4.\n"
            "This is sample line text number 5.");
  EXPECT_FALSE(memo1->isReadOnly());
  auto* memo2 = Find<QPlainTextEdit>("longText");
  EXPECT_TRUE(memo2->isReadOnly());
  EXPECT_EQ(memo2->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // 15 paragraphs plus the 14 empty lines between them make 29 blocks.
  EXPECT_EQ(memo2->document()->blockCount(), 29);
  EXPECT_TRUE(memo2->toPlainText().startsWith("Lorem ipsum dolor sit amet, consectetur adipiscing elit."));

  // The picture fills the control; its background colour is see-through.
  const QImage picture = Find<QLabel>("picture")->pixmap().toImage();
  EXPECT_EQ(picture.size(), QSize(167, 137));
  // (0, 136) is the bottom-left pixel of the 167 by 137 picture, whose colour is the transparent
  // key; the centre pixel stays opaque.
  EXPECT_EQ(qAlpha(picture.pixel(0, 136)), 0);
  EXPECT_EQ(qAlpha(picture.pixel(83, 68)), 255);
}

TEST_F(Pdfwerk, EveryCaptionFitsItsControlInTahoma) {
  ASSERT_TRUE(HasWindowFontFace());
  // Lines as far apart as Tahoma's at 8 and 7 points on the original desktop,
  // so that the memos' lines do not touch.
  const QFontMetrics normal(WindowFont()), small(WindowFont(9));
  EXPECT_EQ(normal.ascent(), 11);
  EXPECT_EQ(normal.descent(), 2);
  // Ascent 11 plus descent 2 gives the spacing of 13.
  EXPECT_EQ(normal.lineSpacing(), 13);
  EXPECT_EQ(small.lineSpacing(), 11);
  const std::vector<TCaptionFit> fits = CaptionFits(*Form);
  EXPECT_EQ(fits.size(), 7u);
  for (const TCaptionFit& fit : fits) EXPECT_TRUE(fit.Fits()) << fit;
}

TEST_F(Pdfwerk, EnterOnAFocusedButtonClicksIt) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    // Cleared for each key, so Return and Enter must each open Sample1.pdf once.
    Opener.Opened.clear();
    auto* hello = Find<QPushButton>("helloWorldButton");
    hello->setFocus(Qt::TabFocusReason);
    QTest::keyClick(hello, key);
    EXPECT_EQ(Opener.Opened, std::vector<QString>{"Sample1.pdf"});
  }
  auto* exit = Find<QPushButton>("exitButton");
  exit->setFocus(Qt::TabFocusReason);
  QTest::keyClick(exit, Qt::Key_Return);
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(Pdfwerk, AFileTheDesktopCannotOpenIsANoticeWithItsPlaceNotAnError) {
  Opener.FailWith = "no PDF viewer is set up";
  Click("helloWorldButton");
  ExpectValid("Sample1.pdf");
  // The file is written and valid, so an opener failure counts as a notice and not as an error.
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(Notices, std::vector<QString>{"Sample1.pdf is saved as " + Absolute("Sample1.pdf") +
                                          ". It cannot be opened here: no PDF viewer is set up."});
  EXPECT_EQ(NoticeFolders, std::vector<QString>{QString::fromStdString(fs::current_path().string())});
}

TEST_F(Pdfwerk, SaveAsWritesWhereTheUserChooses) {
  fs::create_directory("chosen");
  const QString chosen = Absolute("chosen/hello.pdf");
  QString suggested;
  // The chooser gets the suggested path and returns the chosen one; an empty string means the user
  // cancelled.
  Form->SetSaveAsChooser([&](const QString& proposal) {
    suggested = proposal;
    return chosen;
  });
  ChooseAction("Save as…");
  Click("helloWorldButton");
  EXPECT_EQ(suggested, Absolute("Sample1.pdf"));
  EXPECT_EQ(Pages("chosen/hello.pdf"), 1);
  EXPECT_FALSE(fs::exists("Sample1.pdf"));
  EXPECT_EQ(Opener.Opened, std::vector<QString>{chosen});

  // Cancelling the choice writes nothing and says nothing.
  Form->SetSaveAsChooser([](const QString&) { return QString(); });
  Click("memoToPdfButton");
  EXPECT_FALSE(fs::exists("Sample2.pdf"));
  EXPECT_TRUE(Errors.empty());
}

TEST_F(Pdfwerk, PreviewShowsTheSampleWithoutWritingIt) {
  ChooseAction("Preview");
  Click("multiplePagesButton");
  auto* preview = Form->findChild<TKDPreviewDialog*>();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->isVisible());
  Click("multiplePagesButton");
  // findChild returned the first dialog; a second click adds a further dialog rather than reusing
  // it.
  EXPECT_EQ(Form->findChildren<TKDPreviewDialog*>().size(), 2);
  EXPECT_GE(preview->Preview()->PageCount(), 2);
  EXPECT_TRUE(preview->Preview()->FindText("Lorem ipsum"));
  EXPECT_FALSE(fs::exists("Sample3.pdf"));
  EXPECT_TRUE(Errors.empty());
  const QString snapshot = preview->Preview()->SnapshotFile();
  EXPECT_TRUE(QFile::exists(snapshot));
  delete preview;
  // The snapshot file is removed together with its dialog.
  EXPECT_FALSE(QFile::exists(snapshot));  // the preview's snapshot goes with it
}

// A spooler that takes whole documents, as CUPS does, and keeps the last.
class TDocumentSpooler final : public TFakeSpooler {
 public:
  using TFakeSpooler::TFakeSpooler;
  bool SendDocument(HDC, const char*, const std::uint8_t* data, std::size_t size) override {
    // Keeps a copy of the whole document, replacing any earlier one.
    Document.assign(data, data + size);
    return true;
  }
  std::vector<std::uint8_t> Document;
};

TEST_F(Pdfwerk, PrintSendsTheSampleAsOneJob) {
  TFakePrinter laser;
  laser.Name = u"Laser";
  const auto spooler = std::make_shared<TDocumentSpooler>(std::vector<TFakePrinter>{laser});
  // SetPrintingServices returns the services it replaces, so they can be restored once the block
  // ends.
  const auto previous = SetPrintingServices(spooler);
  {
    TKdPrinterDevice device;
    Form->SetPrinter(&device);
    ChooseAction("Print");
    Click("allToPdfButton");
    // Cleared before the device goes out of scope, so the window keeps no pointer to it.
    Form->SetPrinter(nullptr);
  }
  SetPrintingServices(previous);
  // One StartPage for each of the two pages.
  EXPECT_EQ(spooler->CountCalls(u"StartPage"), 2);
  std::ofstream(fs::path("printed.pdf"), std::ios::binary)
      .write(reinterpret_cast<const char*>(spooler->Document.data()),
             static_cast<std::streamsize>(spooler->Document.size()));
  EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
  EXPECT_EQ(Pages("printed.pdf"), 2);
  EXPECT_NE(Text("printed.pdf").find("Page number 1 of 2"), std::string::npos);
  EXPECT_FALSE(fs::exists("Sample.pdf"));

  // Without a printer the user is told so.
  Click("helloWorldButton");
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_TRUE(Errors[0].startsWith("Printing Sample1.pdf: ")) << Errors[0].toStdString();
}

TEST_F(Pdfwerk, ComponentsCarryTheSampleSettings) {
  const struct {
    TZvSNPWriter* Writer;
    const char16_t* Name;
    const char16_t* Title;
  } writers[] = {
      {Form->ZvSNPWriter1.get(), u"ZvSNPWriter1", u"PDF Documents from Delphi"},
      {Form->ZvSNPWriter2.get(), u"ZvSNPWriter2", u"Hello World in PDF from Delphi"},
      {Form->ZvSNPWriter3.get(), u"ZvSNPWriter3", u"PDF example in Delphi"},
      {Form->ZvSNPWriter4.get(), u"ZvSNPWriter4", u"Image to PDF"},
      {Form->ZvSNPWriter5.get(), u"ZvSNPWriter5", u"PDF example in Delphi"},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(StringToUtf8(w.Name));
    // Each writer must carry its own name and title and the settings shared by every sample.
    EXPECT_EQ(w.Writer->GetName(), w.Name);
    EXPECT_EQ(w.Writer->GetTitle(), w.Title);
    EXPECT_EQ(w.Writer->GetStatusFormat(), u"Printing page %p");
    EXPECT_EQ(w.Writer->GetUnitsFactor(), 1.0);
    EXPECT_EQ(w.Writer->GetOrientation(), poPortrait);
    EXPECT_EQ(w.Writer->GetScaleX(), 100.0);
    EXPECT_EQ(w.Writer->GetScaleY(), 100.0);
    EXPECT_EQ(w.Writer->GetStreamMode(), smUser);
    EXPECT_TRUE(w.Writer->GetOnPrint().Assigned());
  }
  const TZvRenderPDF& pdf = *Form->ZvRenderPDF1;
  EXPECT_EQ(pdf.GetDisplayName(), u"Adobe Acrobat (PDF)");
  // GetFileExtension needs a non-const renderer.
  EXPECT_EQ(const_cast<TZvRenderPDF&>(pdf).GetFileExtension(), u"*.pdf");
  const TKDPDFDocInfo& info = *pdf.GetDocInfo();
  EXPECT_EQ(info.GetTitle(), u"How to create PDF file from Delphi");
  EXPECT_EQ(info.GetSubject(), u"Delphi PDF example");
  EXPECT_EQ(info.GetAuthor(), u"https://www.example.com");
  EXPECT_EQ(info.GetCreator(), u"Example Software https://www.example.com");
  EXPECT_EQ(info.GetProducer(), u"https://www.example.com");
}

TEST_F(Pdfwerk, EachSampleButtonWritesAndOpensItsFile) {
  const struct {
    const char* Button;
    const char* File;
    int Pages;
    std::vector<const char*> Texts;
  } samples[] = {
      {"helloWorldButton", "Sample1.pdf", 1, {"Hello World! More at: https://www.example.com"}},
      {"memoToPdfButton",
       "Sample2.pdf",
       1,
       {"Lines from this memo will be printed to PDF.", "This is sample line text number 2.",
        "This is sample line text number 5."}},
      {"bitmapToPdfButton",
       "Sample4.pdf",
       1,
       {"This example shows how to put a bitmap into PDF. Scale: 1/2",
        "This example shows how to put a bitmap into PDF. Scale: 1/1",
        "This example shows how to put a bitmap into PDF. Scale: 2/1"}},
      {"allToPdfButton",
       "Sample.pdf",
       2,
       {"Example on how create PDF documents in Delphi", "using the standard Delphi reporting tools.", "Graphics",
        "Different line styles", "Page number 1 of 2", "Lines from this memo will be printed to PDF.",
        "This is sample line text number 5."}},
  };
  for (const auto& s : samples) {
    SCOPED_TRACE(s.File);
    Opener.Opened.clear();
    Click(s.Button);
    ASSERT_TRUE(fs::exists(s.File));
    ExpectValid(s.File);
    EXPECT_EQ(Pages(s.File), s.Pages);
    const std::string text = Text(s.File);
    for (const char* expected : s.Texts) EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(Opener.Opened, std::vector<QString>{s.File});
  }
  EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();

  // Hello World at a sixth of the page width and a quarter of its height (baseline).
  const auto hello = WordBoxes("Sample1.pdf");
  ASSERT_EQ(hello.size(), 1u);
  ASSERT_FALSE(hello[0].empty());
  // A sixth of 8.5 inches is about 102 points; the baseline at a quarter of 11 inches, 198 points,
  // must lie inside the word's box.
  EXPECT_NEAR(hello[0][0].XMin, 8.5 * 72 / 6, 2.0);
  EXPECT_LT(hello[0][0].YMin, 11 * 72 / 4.0);
  EXPECT_GT(hello[0][0].YMax, 11 * 72 / 4.0);
}

TEST_F(Pdfwerk, AllToPdfEndsWithALastPageOfOneLine) {
  Click("allToPdfButton");
  EXPECT_EQ(Pages("Sample.pdf"), 2);
  // Only these words are on page 2; the memo ends on page 1.
  EXPECT_EQ(Words(Text("Sample.pdf", 2)), Words("This is the last page"));
  const auto pages = WordBoxes("Sample.pdf");
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_FALSE(pages[1].empty());
  // 3 inches is 216 points across; the baseline at 2 inches, 144 points, must lie inside the box.
  EXPECT_NEAR(pages[1][0].XMin, 3.0 * 72, 2.0);
  EXPECT_LT(pages[1][0].YMin, 2.0 * 72);
  EXPECT_GT(pages[1][0].YMax, 2.0 * 72);
}

TEST_F(Pdfwerk, MultiplePagesPrintsTheWholeTextBetweenTheMargins) {
  Click("multiplePagesButton");
  ASSERT_TRUE(fs::exists("Sample3.pdf"));
  ExpectValid("Sample3.pdf");
  EXPECT_EQ(Opener.Opened, std::vector<QString>{"Sample3.pdf"});
  const auto pages = WordBoxes("Sample3.pdf");
  ASSERT_GE(pages.size(), 2u);
  // Every page that pdfinfo counts must hold at least one word, since the check above ensures no
  // page is empty.
  EXPECT_EQ(Pages("Sample3.pdf"), static_cast<int>(pages.size()));

  std::vector<std::string> printed;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    ASSERT_FALSE(pages[p].empty());
    double bottom = 0;
    for (const TWord& word : pages[p]) {
      printed.push_back(word.Text);
      // 0.75 inches is 54 points, the buffer's print start.
      EXPECT_GE(word.XMin, 0.75 * 72 - 1) << word.Text;
      // The canvas wraps with widths measured at a whole-pixel font height of
      // its device, a few tenths of a percent narrower than the PDF shows.
      EXPECT_LE(word.XMax, 8.0 * 72 * 1.01) << word.Text;
      // The 1 inch margins put the text area between 72 and 720 points, 10 inches, on an 11 inch
      // page.
      EXPECT_GE(word.YMin, 1.0 * 72 - 1) << word.Text;
      EXPECT_LE(word.YMax, 10.0 * 72 + 1) << word.Text;
      bottom = std::max(bottom, word.YMax);
    }
    // Every page but the last is full: a further line would cross the bottom margin.
    if (p + 1 < pages.size()) {
      // 720 - 28 = 692 points: the lowest line must reach to within two 14-point lines of the
      // bottom margin.
      EXPECT_GT(bottom, 10.0 * 72 - 2 * 14) << "page left half empty";
    }
  }
  // Every word is printed once and in order, so nothing is lost or repeated at a page break.
  EXPECT_EQ(printed, Memo2Words());

  // The text reads as paragraphs: only the last line of each of the 15
  // paragraphs ends well before the right margin.
  int lines = 0, shortLines = 0;
  for (const auto& page : pages) {
    std::map<int, double> lineEnds;  // baseline row -> right end of the line
    for (const TWord& word : page) {
      // Words sharing a rounded YMax are taken to be one line.
      double& end = lineEnds[static_cast<int>(std::lround(word.YMax))];
      end = std::max(end, word.XMax);
    }
    for (const auto& [row, end] : lineEnds) {
      ++lines;
      // A line that ends more than an inch before the 8-inch print end, that is before 504 points,
      // counts as short.
      if (end < 8.0 * 72 - 1.0 * 72) ++shortLines;
    }
  }
  EXPECT_GT(lines, 100);
  // One short line for each of the 15 paragraphs.
  EXPECT_EQ(shortLines, 15) << "of " << lines << " lines";
}

TEST_F(Pdfwerk, EditedMemoLinesArePrinted) {
  // Replacing the text shows that printing reads the editor's current contents, not the initial
  // lines.
  Find<QPlainTextEdit>("memoLines")->setPlainText("First edited line\nSecond edited line");
  Click("memoToPdfButton");
  Click("allToPdfButton");
  for (const char* file : {"Sample2.pdf", "Sample.pdf"}) {
    const std::string text = Text(file);
    EXPECT_NE(text.find("First edited line\nSecond edited line"), std::string::npos) << file << "\n" << text;
    EXPECT_EQ(text.find("sample line text"), std::string::npos) << file;
  }

  // An emptied memo prints nothing and still makes a valid page.
  Find<QPlainTextEdit>("memoLines")->clear();
  Click("memoToPdfButton");
  ExpectValid("Sample2.pdf");
  EXPECT_EQ(Pages("Sample2.pdf"), 1);
  EXPECT_TRUE(Words(Text("Sample2.pdf")).empty());
  EXPECT_TRUE(Errors.empty());
}

TEST_F(Pdfwerk, ClickingAgainReplacesTheFile) {
  // A fixed clock makes two runs produce the same bytes, so the files can be compared.
  Form->ZvRenderPDF1->SetClock([] { return TPDFDateTime{2026, 1, 2, 3, 4, 5}; });
  // An older, longer file of the same name leaves no bytes behind.
  kdtest::WriteFileBytes("Sample1.pdf", std::string(200000, 'x'));
  Click("helloWorldButton");
  const std::string first = kdtest::ReadFileBytes("Sample1.pdf");
  EXPECT_LT(first.size(), 200000u);
  // rfind with position 0 equal to 0 means the file starts with the PDF header.
  EXPECT_EQ(first.rfind("%PDF-1.3", 0), 0u);
  Click("helloWorldButton");
  EXPECT_EQ(kdtest::ReadFileBytes("Sample1.pdf"), first);
  ExpectValid("Sample1.pdf");
  EXPECT_EQ(Opener.Opened.size(), 2u);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(Pdfwerk, AFailedSampleIsShownAndTheNextClickWorks) {
  // A folder where the file should go: creating the file fails, also for root.
  fs::create_directory("Sample1.pdf");
  Click("helloWorldButton");
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_TRUE(Errors[0].startsWith(Absolute("Sample1.pdf") + ": ")) << Errors[0].toStdString();
  EXPECT_GT(Errors[0].size(), (Absolute("Sample1.pdf") + ": ").size());
  EXPECT_TRUE(Opener.Opened.empty());
  // ZvSNPWriter2 is Hello World's writer; after the failure it holds no stream and is no longer
  // printing.
  EXPECT_EQ(Form->ZvSNPWriter2->GetStream(), nullptr);
  EXPECT_FALSE(Form->ZvSNPWriter2->GetPrinting());

  fs::remove("Sample1.pdf");
  Click("helloWorldButton");
  EXPECT_EQ(Errors.size(), 1u);
  ExpectValid("Sample1.pdf");
  EXPECT_EQ(Opener.Opened, std::vector<QString>{"Sample1.pdf"});
}

TEST_F(Pdfwerk, AnErrorWhileDrawingIsShownWithItsCause) {
  // The original handler is saved so that it can be restored for the second click.
  const TNotifyEvent handler = Form->ZvSNPWriter3->GetOnPrint();
  Form->ZvSNPWriter3->SetOnPrint([](TObject*) { throw EKalendo(u"drawing failed"); });
  Click("memoToPdfButton");
  EXPECT_EQ(Errors, std::vector<QString>{Absolute("Sample2.pdf") + ": drawing failed"});
  EXPECT_FALSE(fs::exists("Sample2.pdf"));
  EXPECT_FALSE(Form->ZvSNPWriter3->GetPrinting());
  EXPECT_EQ(Form->ZvSNPWriter3->GetStream(), nullptr);

  Form->ZvSNPWriter3->SetOnPrint(handler);
  Click("memoToPdfButton");
  EXPECT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Pages("Sample2.pdf"), 1);
}

TEST_F(Pdfwerk, ACurrentFolderThatIsGoneFailsEverySampleAndTheWindowStays) {
  const fs::path gone = Dir / "gone";
  fs::create_directory(gone);
  // Once its folder is removed, the current directory cannot take new files, so every sample
  // fails.
  fs::current_path(gone);
  fs::remove(gone);
  for (const char* button :
       {"allToPdfButton", "helloWorldButton", "memoToPdfButton", "bitmapToPdfButton", "multiplePagesButton"})
    Click(button);
  ASSERT_EQ(Errors.size(), 5u);
  const char* files[] = {"Sample.pdf", "Sample1.pdf", "Sample2.pdf", "Sample4.pdf", "Sample3.pdf"};
  // The errors come in the order of the clicks, each naming its own file.
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_TRUE(Errors[i].contains(QString(files[i]) + ": ")) << Errors[i].toStdString();
  EXPECT_TRUE(Opener.Opened.empty());
  EXPECT_TRUE(Form->isVisible());
}

// Rows of `pdfimages -list`: page, width, height, encoding, x-ppi, y-ppi.
struct TImageUse {
  int Page, Width, Height;
  std::string Encoding;
  int XPpi, YPpi;
  bool operator==(const TImageUse&) const = default;
  friend void PrintTo(const TImageUse& u, std::ostream* os) {
    *os << "page " << u.Page << " " << u.Width << "x" << u.Height << " " << u.Encoding << " " << u.XPpi << "x" << u.YPpi
        << " ppi";
  }
};

std::vector<TImageUse> ImageUses(const fs::path& pdf) {
  const kdtest::CommandResult r = kdtest::RunCommand({"pdfimages", "-list", pdf.string()});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  std::vector<TImageUse> uses;
  std::istringstream in(r.Out);
  std::string line;
  // The two header lines of the list are skipped.
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string type, color, interp, object, id, size, ratio;
    TImageUse use;
    int num, comp, bpc;
    // Columns are read in order; those the test does not compare go into placeholders.
    row >> use.Page >> num >> type >> use.Width >> use.Height >> color >> comp >> bpc >> use.Encoding >> interp >>
        object >> id >> use.XPpi >> use.YPpi;
    uses.push_back(use);
  }
  return uses;
}

// A bitmap at scale 1 takes 72 of its pixels per inch.
TEST_F(Pdfwerk, BitmapsAreEmbeddedAtTheirScales) {
  Click("bitmapToPdfButton");
  Click("allToPdfButton");
  // The picture is embedded at its own 167 by 137 pixels; scale 1/2 fits 144 of them per inch,
  // scale 1 fits 72 and scale 2 fits 36.
  EXPECT_EQ(ImageUses("Sample4.pdf"),
            (std::vector<TImageUse>{
                {1, 167, 137, "jpeg", 144, 144}, {1, 167, 137, "jpeg", 72, 72}, {1, 167, 137, "jpeg", 36, 36}}));
  EXPECT_EQ(ImageUses("Sample.pdf"), (std::vector<TImageUse>{{1, 167, 137, "jpeg", 144, 144}}));
}

TEST_F(Pdfwerk, ExitClosesTheWindow) {
  Click("exitButton");
  EXPECT_FALSE(Form->isVisible());
}

// Low-resolution renderings of every page, compared with the ones kept in
// tests/data. After an intended change of the drawings, regenerate them with
// PDFWERK_UPDATE_RENDERINGS=1 and look at the new pictures before committing.
TEST_F(Pdfwerk, PagesLookAsBefore) {
  Form->ZvRenderPDF1->SetClock([] { return TPDFDateTime{2026, 1, 2, 3, 4, 5}; });
  // Update mode copies the new renderings over the references instead of comparing.
  const bool update = qEnvironmentVariableIsSet("PDFWERK_UPDATE_RENDERINGS");
  for (const char* button :
       {"allToPdfButton", "helloWorldButton", "memoToPdfButton", "bitmapToPdfButton", "multiplePagesButton"})
    Click(button);
  for (const TSampleDef& sample : kSamples) {
    const std::string file = StringToUtf8(sample.FileName);
    // Removes the ".pdf" extension, leaving the stem for the PNG names.
    const std::string stem = file.substr(0, file.size() - 4);
    const kdtest::CommandResult r =
        kdtest::RunCommand({"pdftoppm", "-r", "30", "-gray", "-png", file, (Dir / stem).string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    for (int page = 1; page <= Pages(file); ++page) {
      const std::string name = stem + "-" + std::to_string(page) + ".png";
      SCOPED_TRACE(name);
      const fs::path reference = fs::path(PDFWERK_TEST_DATA) / name;
      if (update) {
        fs::copy_file(Dir / name, reference, fs::copy_options::overwrite_existing);
        continue;
      }
      const QImage actual(QString::fromStdString((Dir / name).string()));
      const QImage expected(QString::fromStdString(reference.string()));
      ASSERT_FALSE(expected.isNull()) << "no reference " << reference;
      ASSERT_EQ(actual.size(), expected.size());
      // Font hinting and anti-aliasing may move an edge by a pixel; a
      // missing, added or moved shape leaves pixels without a match nearby.
      EXPECT_LE(UnmatchedPixels(actual, expected), 10);
      EXPECT_LE(UnmatchedPixels(expected, actual), 10);
    }
  }
}

TEST(PdfwerkContent, Memo2HoldsOneLinePerParagraph) {
  const std::vector<String> lines = Memo2Lines();
  ASSERT_EQ(lines.size(), 29u);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    characters += lines[i].size();
    // Paragraphs and the empty lines between them take turns.
    EXPECT_EQ(lines[i].empty(), i % 2 == 1);
    if (!lines[i].empty()) {
      EXPECT_NE(lines[i].back(), u' ');
    }
  }
  EXPECT_TRUE(lines.front().starts_with(u"Lorem ipsum dolor sit amet, consectetur adipiscing elit."));
  // Any edit of the long text changes this count.
  EXPECT_EQ(characters, 10874u);
}

TEST(PdfwerkContent, PictureIs32BitAt167x137) {
  const std::unique_ptr<TBitmap> picture = MakeSamplePicture();
  EXPECT_EQ(picture->GetWidth(), 167);
  EXPECT_EQ(picture->GetHeight(), 137);
  EXPECT_EQ(picture->GetPixelFormat(), pf32bit);
  EXPECT_TRUE(picture->GetTransparent());
}

TEST(PdfwerkContent, MultiplePagesStopsOnALineHigherThanThePage) {
  kdtest::TempDir dir;
  TLinesMemo memo({u"Too high for any page", u"and a second line"});
  TZvSNPWriter writer;
  SetUpSampleWriter(writer, u"PDF example in Delphi");
  writer.SetOnPrint([&](TObject* Sender) {
    auto& canvas = dynamic_cast<TBaseReport&>(*Sender);
    // PrintMultiplePages sets no font, so this 1000-point font makes one line higher than the
    // 9-inch text area.
    canvas.SetFont(u"Arial", 1000);
    PrintMultiplePages(canvas, memo);
  });
  TZvRenderPDF renderer;
  try {
    WriteSample(writer, renderer, Utf8ToString((dir / "Sample3.pdf").string()));
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"A line of the text is higher than the page's text area");
  }
  // Even after the throw, WriteSample has taken the stream back and the report has ended.
  EXPECT_FALSE(writer.GetPrinting());
  EXPECT_EQ(writer.GetStream(), nullptr);
}

TEST(PdfwerkOpening, TheDesktopOpenerReportsWhyAFileCannotBeOpened) {
  kdtest::TempDir dir;
  const auto program = [&](const char* name, const std::string& body) {
    const fs::path path = dir / name;
    kdtest::WriteFileBytes(path, "#!/bin/sh\n" + body + "\n");
    // The owner may read, write and execute the script.
    fs::permissions(path, fs::perms::owner_all);
    return QString::fromStdString(path.string());
  };
  // The script writes its first argument into a file named after itself plus ".arg", here
  // opens.arg.
  const QString opens = program("opens", "printf %s \"$1\" > \"$0.arg\"");
  const struct {
    QString Program;
    QString Reason;  // empty: opened
  } cases[] = {
      {opens, ""},
      {program("noviewer", "exit 3"), "no PDF viewer is set up"},
      {program("failing", "exit 5"), QString::fromStdString((dir / "failing").string()) + " ended with exit code 5"},
      {QString::fromStdString((dir / "missing").string()),
       QString::fromStdString((dir / "missing").string()) + " cannot be started: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Program.toStdString());
    std::vector<std::pair<QString, QString>> failures;
    bool finished = false;
    {
      TDesktopFileOpener opener(c.Program);
      opener.OnFailure = [&](const QString& fileName, const QString& reason) {
        failures.emplace_back(fileName, reason);
      };
      opener.Open("Sample3.pdf");
      if (c.Reason.isEmpty()) {
        finished = QTest::qWaitFor([&] { return fs::exists(dir / "opens.arg"); }, 5000);
        // A short extra wait after the argument file appears, before the opener is destroyed.
        QTest::qWait(100);
      } else {
        finished = QTest::qWaitFor([&] { return !failures.empty(); }, 5000);
      }
    }
    ASSERT_TRUE(finished);
    if (c.Reason.isEmpty()) {
      EXPECT_TRUE(failures.empty());
      // The opener passes the program the absolute path of the file.
      EXPECT_EQ(kdtest::ReadFileBytes(dir / "opens.arg"), (fs::current_path() / "Sample3.pdf").string());
      continue;
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, "Sample3.pdf");
    EXPECT_TRUE(failures[0].second.startsWith(c.Reason)) << failures[0].second.toStdString();
  }
}

TEST(PdfwerkTool, WritesTheFiveFilesAndReportsFailures) {
  kdtest::TempDir dir;
  kdtest::CommandResult r = kdtest::RunCommand({PDFWERK_SAMPLES_TOOL, dir.Path().string()});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  for (const TSampleDef& sample : kSamples) {
    const fs::path file = dir / StringToUtf8(sample.FileName);
    EXPECT_TRUE(fs::exists(file)) << file;
  }
  EXPECT_EQ(kdtest::RunCommand({"pdfinfo", (dir / "Sample.pdf").string()}).ExitCode, 0);

  // A directory below a regular file cannot be created or written, so every sample fails; stderr
  // must name Sample3.pdf and the exit status is 1.
  r = kdtest::RunCommand({PDFWERK_SAMPLES_TOOL, (dir / "Sample.pdf" / "below-a-file").string()});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("Sample3.pdf: "), std::string::npos) << r.Err;

  // Without DIR the command line is wrong, so the exit status is 2.
  EXPECT_EQ(kdtest::RunCommand({PDFWERK_SAMPLES_TOOL}).ExitCode, 2);
}

}  // namespace

int main(int argc, char** argv) {
  // The window is never shown on a real screen, not even while tests are listed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
