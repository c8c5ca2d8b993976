// Opens Inikeep's window offscreen on a settings file in a scratch folder and
// checks what it reads, what it writes and how it looks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CaptionFit.h"
#include "Colors.h"
#include "RadioGroup.h"
#include "SettingsWindow.h"
#include "TestSupport.h"
#include "WindowLook.h"

namespace {

namespace fs = std::filesystem;

// Object names from the window description; entry i is the edit stored in section Edit(i+1).
const char* const kEdits[] = {"savedText1", "savedText2", "savedText3", "savedText4", "savedText5"};
const char* const kItems[] = {"savedOption1", "savedOption2", "savedOption3"};

// One run of the program: the window on the settings file of a scratch folder.
class TRun {
 public:
  // The path reaches the window as UTF-8 converted to String.
  explicit TRun(const fs::path& settings) : FForm(std::make_unique<TSettingsWindow>(Utf8ToString(settings.string()))) {
    // Messages are collected instead of shown in a box that a test cannot click.
    FForm->SetErrorDisplay([this](const QString& message) { Errors.push_back(message); });
    // Each failed write records its message and answers with CloseWithoutSaving, which by default
    // keeps the window open.
    FForm->SetCloseDecision([this](const QString& message) {
      Errors.push_back(message);
      return CloseWithoutSaving;
    });
    // Showing runs showEvent, so a read error is already in Errors when the constructor returns.
    FForm->show();
  }
  TSettingsWindow& Form() { return *FForm; }
  QLineEdit* Edit(int i) { return Find<QLineEdit>(kEdits[i]); }
  QCheckBox* CheckBox() { return Find<QCheckBox>("savedCheck"); }
  QRadioButton* Item(int i) { return Find<QRadioButton>(kItems[i]); }
  // Reads the selection from the widgets themselves rather than through GetItemIndex.
  int CheckedItem() {
    for (int i = 0; i < 3; ++i)
      if (Item(i)->isChecked()) return i;
    return -1;
  }
  template <typename T>
  T* Find(const char* name) {
    // findChild searches all descendants, so the items inside the group are found too.
    T* widget = FForm->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Closes the window as the close box does; true when it closed.
  bool Close() { return FForm->close(); }

  // Messages from both handlers, in the order they arrived.
  std::vector<QString> Errors;
  bool CloseWithoutSaving = false;  // the answer when a write fails

 private:
  std::unique_ptr<TSettingsWindow> FForm;
};

// Each test gets a fresh scratch folder, and so starts without a settings file.
struct Inikeep : ::testing::Test {
  kdtest::TempDir Dir;
  fs::path Settings = Dir / "MySettings.ini";
  std::string File() const { return kdtest::ReadFileBytes(Settings); }
};

TEST_F(Inikeep, FirstRunShowsDefaultsAndClosingWritesThemInOrder) {
  TRun run(Settings);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(run.Edit(i)->text(), "No settings found");
  EXPECT_FALSE(run.CheckBox()->isChecked());
  EXPECT_EQ(run.CheckedItem(), 0);
  // Reading alone creates no file.
  EXPECT_FALSE(fs::exists(Settings));
  EXPECT_TRUE(run.Close());
  // The placeholder is no setting: it is not written, and the next run
  // shows it again for what is still unset.
  EXPECT_EQ(File(), "[RadioGroup1]\r\nItemIndex=0\r\n[CheckBox1]\r\nChecked=0\r\n");
  EXPECT_TRUE(run.Errors.empty());

  TRun second(Settings);
  second.Edit(1)->setText("typed");
  EXPECT_TRUE(second.Close());
  // The new Edit2 section is added after the existing ones; the other edits still hold only the
  // placeholder and stay unwritten.
  EXPECT_EQ(File(), "[RadioGroup1]\r\nItemIndex=0\r\n[CheckBox1]\r\nChecked=0\r\n[Edit2]\r\nText=typed\r\n");
  TRun third(Settings);
  // Edit1 is still unset, so the placeholder comes back.
  EXPECT_EQ(third.Edit(0)->text(), "No settings found");
  EXPECT_EQ(third.Edit(1)->text(), "typed");
}

TEST_F(Inikeep, SettingsThatCannotBeReadAreReportedNotReplacedByDefaults) {
  // A folder stands where the file should be.
  fs::create_directory(Settings);
  TRun run(Settings);
  // Exactly one message, given by showEvent while the run was being constructed.
  ASSERT_EQ(run.Errors.size(), 1u);
  EXPECT_EQ(run.Errors[0], QString::fromStdString("The settings in " + Settings.string() +
                                                  " cannot be read: Is a directory. The window shows the defaults."));
}

TEST_F(Inikeep, SettingsThatCannotBeWrittenCanBeLeftUnsaved) {
  kdtest::WriteFileBytes(Dir / "file", "x");
  // No file can be created below a regular file.
  TRun run(Dir / "file" / "MySettings.ini");
  run.Edit(0)->setText("lost on purpose");
  run.CloseWithoutSaving = true;
  EXPECT_TRUE(run.Close());
  ASSERT_EQ(run.Errors.size(), 1u);
  EXPECT_TRUE(run.Errors[0].startsWith("Unable to write to ")) << run.Errors[0].toStdString();
  // The file in the way is left untouched.
  EXPECT_EQ(kdtest::ReadFileBytes(Dir / "file"), "x");
}

TEST_F(Inikeep, EachRunShowsWhatThePreviousHadAndExitCloses) {
  {
    TRun first(Settings);
    for (int i = 0; i < 5; ++i) first.Edit(i)->setText(QString("text %1").arg(i + 1));
    first.CheckBox()->setChecked(true);
    first.Item(2)->setChecked(true);
    // The exit button is connected to close, which saves.
    QTest::mouseClick(first.Find<QPushButton>("exitButton"), Qt::LeftButton);
    EXPECT_FALSE(first.Form().isVisible());
  }
  TRun second(Settings);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(second.Edit(i)->text(), QString("text %1").arg(i + 1));
  EXPECT_TRUE(second.CheckBox()->isChecked());
  EXPECT_EQ(second.CheckedItem(), 2);
}

TEST_F(Inikeep, ValuesAreReadLikeThePlatformDoes) {
  const struct {
    const char* ItemIndex;
    const char* Checked;
    int ExpectedItem;
    bool ExpectedChecked;
  } cases[] = {
      {"abc", "5", 0, true}, {"0x2", "0", 2, false}, {"$1", "-1", 1, true}, {"7", "x", 2, false},
      {"", "0X10", 0, true}, {"-1", "1", -1, true},  {"-9", "", -1, false},
  };
  for (const auto& c : cases) {
    // Each case rewrites the whole file with bare line feeds.
    kdtest::WriteFileBytes(Settings, std::string("[RadioGroup1]\nItemIndex=") + c.ItemIndex +
                                         "\n[CheckBox1]\nChecked=" + c.Checked +
                                         "\n[Edit1]\nText=" + std::string(3000, 'L') + "\n");
    TRun run(Settings);
    EXPECT_EQ(run.CheckedItem(), c.ExpectedItem) << c.ItemIndex;
    EXPECT_EQ(run.CheckBox()->isChecked(), c.ExpectedChecked) << c.Checked;
    // A 3000-character text is expected to come back as its first 2047 characters.
    EXPECT_EQ(run.Edit(0)->text(), QString(2047, 'L'));
    EXPECT_EQ(run.Edit(1)->text(), "No settings found");
  }
  // The last file selected no item, and so does the file written next.
  TRun run(Settings);
  ASSERT_EQ(run.CheckedItem(), -1);
  EXPECT_TRUE(run.Close());
  // A bare line feed must follow, so the rewrite keeps the line endings the file already had,
  // unlike the first test's new file.
  EXPECT_NE(File().find("ItemIndex=-1\n"), std::string::npos);
}

TEST_F(Inikeep, ForeignSectionsAndCommentsAreKept) {
  kdtest::WriteFileBytes(Settings,
                         "; written by hand\n[Other]\nKey=value\n\n[Edit3]\n; about the third edit\nText=three\n");
  {
    TRun run(Settings);
    EXPECT_EQ(run.Edit(2)->text(), "three");
    run.Edit(2)->setText("drei");
    EXPECT_TRUE(run.Close());
  }
  const std::string file = File();
  // rfind from position 0 checks for a prefix: the comments, blank line and foreign section stay,
  // and only the Text value changes in place.
  EXPECT_EQ(file.rfind("; written by hand\n[Other]\nKey=value\n\n[Edit3]\n; about the third edit\nText=drei\n", 0), 0u)
      << file;
  // The missing section is added in the file's own line endings.
  EXPECT_NE(file.find("[CheckBox1]\nChecked=0\n"), std::string::npos) << file;
}

TEST_F(Inikeep, TextsSurviveARoundTrip) {
  // Texts with an equals sign, a section-like bracket, outer spaces, quotes and non-ASCII
  // characters, plus an empty one used later.
  const QString texts[] = {
      "a=b=c", "[Edit2]", "  leading and trailing  ", "\"quoted\"", "Grüße, €, 😀", "",
  };
  {
    TRun run(Settings);
    for (int i = 0; i < 5; ++i) run.Edit(i)->setText(texts[i]);
    EXPECT_TRUE(run.Close());
  }
  {
    TRun run(Settings);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(run.Edit(i)->text(), texts[i]);
    // An empty text is stored, and as its key exists it reads back empty rather than as the
    // placeholder.
    run.Edit(0)->setText(texts[5]);
    EXPECT_TRUE(run.Close());
  }
  TRun run(Settings);
  EXPECT_EQ(run.Edit(0)->text(), "");
}

TEST_F(Inikeep, RefusedWriteShowsTheErrorWithItsCauseAndKeepsTheWindowOpen) {
  // Refusals that even root meets: a file below a regular file, a folder in
  // the file's place.
  kdtest::WriteFileBytes(Dir / "file", "x");
  fs::create_directory(Dir / "folder.ini");
  const std::pair<fs::path, const char*> refusals[] = {{Dir / "file" / "MySettings.ini", "Not a directory"},
                                                       {Dir / "folder.ini", "Is a directory"}};
  for (const auto& [settings, cause] : refusals) {
    TRun run(settings);
    // A folder also fails the read check, and that message came at show time.
    run.Errors.clear();  // a folder cannot be read either; that is told at the start
    // close returns false because closeEvent ignored the event.
    EXPECT_FALSE(run.Close());
    EXPECT_TRUE(run.Form().isVisible());
    ASSERT_EQ(run.Errors.size(), 1u);
    // The expected message is the write error, a colon and the system's cause.
    EXPECT_EQ(run.Errors[0], QString::fromStdString("Unable to write to " + settings.string() + ": " + cause));
  }

  // A text the file format cannot hold is refused the same way.
  TRun lines(Settings);
  // A line break is refused when written.
  lines.Edit(3)->setText("two\nlines");
  EXPECT_FALSE(lines.Close());
  ASSERT_EQ(lines.Errors.size(), 1u);
  EXPECT_TRUE(lines.Errors[0].startsWith("A line break cannot be stored in")) << lines.Errors[0].toStdString();
  // The same window retries the whole write on the next close, and now succeeds.
  lines.Edit(3)->setText("one line");
  EXPECT_TRUE(lines.Close());
}

TEST_F(Inikeep, EveryCaptionFitsItsControlInTahoma) {
  // The test is only meaningful with the Tahoma face installed.
  ASSERT_TRUE(HasWindowFontFace());
  TRun run(Settings);
  const std::vector<TCaptionFit> fits = CaptionFits(run.Form());
  // The seven controls that carry a caption.
  EXPECT_EQ(fits.size(), 7u);
  for (const TCaptionFit& fit : fits) EXPECT_TRUE(fit.Fits()) << fit;
  // The label follows its text, which the face makes a few per cent wider.
  const QLabel* label = run.Find<QLabel>("hintLabel");
  EXPECT_GE(label->width(), 236);
  // At least its designed 236 pixels, at most four per cent more, which is 245.
  EXPECT_LE(label->width(), 236 * 104 / 100);
}

TEST_F(Inikeep, RadioGroupFrameHasRoomAboveTheFirstItemAsBelowTheLast) {
  TRun run(Settings);
  // The radio group's object name is savedOption.
  auto* group = run.Find<TRadioGroup>("savedOption");
  const QRect frame = group->FrameRect();
  const QImage picture = group->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The frame's top and bottom lines, right of the caption.
  const int x = group->width() - 10;
  // Sampled halfway down the frame, inside it, where only background shows.
  const QRgb background = picture.pixel(x, frame.top() + frame.height() / 2);
  int top = -1, bottom = -1;
  // The first and last rows that differ from the background at column x are taken as the frame's
  // top and bottom lines.
  for (int y = 0; y < picture.height(); ++y) {
    if (picture.pixel(x, y) == background) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  EXPECT_EQ(top, frame.top());
  EXPECT_EQ(bottom, frame.bottom());
  // The caption sits on the top line.
  EXPECT_LT(top, group->fontMetrics().height());
  const QRect first = run.Item(0)->geometry(), last = run.Item(2)->geometry();
  // With text height 13 the frame runs from row 6 to row 104 and the item centres lie at 28 and
  // 86, giving 22 pixels above against 18 below.
  EXPECT_GE(first.center().y() - top, bottom - last.center().y());
}

TEST_F(Inikeep, EnterOnTheFocusedExitButtonClosesTheWindow) {
  // Both the main Return key and the keypad Enter are tried.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    TRun run(Settings);
    auto* exit = run.Find<QPushButton>("exitButton");
    exit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(exit, key);
    EXPECT_FALSE(run.Form().isVisible());
    // Closing by key saves just as the close box does.
    EXPECT_TRUE(fs::exists(Settings));
    // Removed so the next key starts from a first run.
    fs::remove(Settings);
  }
}

TEST_F(Inikeep, WindowLayoutCaptionAndTabOrder) {
  TRun run(Settings);
  TSettingsWindow& form = run.Form();
  EXPECT_EQ(form.windowTitle(), "Ini settings in Delphi - https://www.example.com");
  EXPECT_EQ(QString::fromStdU16String(TSettingsWindow::DefaultSettingsPath()),
            QCoreApplication::applicationDirPath() + "/MySettings.ini");
  // The size from the window description.
  EXPECT_EQ(form.size(), QSize(484, 345));
  // Centred, give or take the rounding of an odd difference.
  EXPECT_LE((form.geometry().center() - QApplication::primaryScreen()->availableGeometry().center()).manhattanLength(),
            1);
  EXPECT_EQ(QFontInfo(form.font()).family(), "Tahoma");
  // The window font is expected at 11 pixels.
  EXPECT_EQ(form.font().pixelSize(), 11);
  const TColor face = ColorToRGB(clBtnFace);
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(GetRValue(face), GetGValue(face), GetBValue(face)));

  const struct {
    const char* Name;
    QRect Geometry;
    QString Text;
  } controls[] = {
      {"savedText1", {42, 16, 400, 21}, ""},
      {"savedText2", {42, 43, 400, 21}, ""},
      {"savedText3", {42, 70, 400, 21}, ""},
      {"savedText4", {42, 97, 400, 21}, ""},
      {"savedText5", {42, 124, 400, 21}, ""},
      {"savedCheck", {42, 151, 105, 17}, "This will be saved"},
      {"savedOption", {257, 151, 185, 105}, "This option will be saved"},
      {"savedOption1", {8, 14, 175, 29}, "Option 1"},
      {"savedOption2", {8, 43, 175, 29}, "Option 2"},
      {"savedOption3", {8, 72, 175, 29}, "Option 3"},
      {"hintLabel",
       {104, 278, run.Find<QLabel>("hintLabel")->width(), 13},
       "Close and reopen this  form to save/load settings"},
      {"exitButton", {367, 312, 75, 25}, "Exit"},
  };
  // Geometries are relative to each parent, so the items' ones are inside the group.
  for (const auto& c : controls) {
    QWidget* widget = run.Find<QWidget>(c.Name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), c.Geometry) << c.Name;
    // Edits match none of these casts, so their empty Text is never compared.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(button->text(), c.Text) << c.Name;
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(label->text(), c.Text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      EXPECT_EQ(group->title(), c.Text);
    }
  }
  // The items must be children of the group, or their geometries above would be in window
  // coordinates.
  EXPECT_EQ(run.Item(0)->parentWidget()->objectName(), "savedOption");

  // Tab order: the edits, the check box, the radio group's items, the button.
  const char* const order[] = {"savedText1",   "savedText2",   "savedText3",   "savedText4", "savedText5", "savedCheck",
                               "savedOption1", "savedOption2", "savedOption3", "exitButton", "savedText1"};
  QWidget* widget = run.Edit(0);
  for (std::size_t i = 1; i < std::size(order); ++i) {
    // Widgets that take no tab focus are skipped, as the Tab key skips them.
    do widget = widget->nextInFocusChain();
    while (!(widget->focusPolicy() & Qt::TabFocus));
    // The last entry checks that the chain wraps back to the first edit.
    EXPECT_EQ(widget->objectName(), order[i]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The window is never shown on a real screen, not even while tests are listed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application object must exist before any test builds a window; it also takes Qt's own
  // options out of argv before gtest parses it.
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
