// Offscreen tests of the launcher's windows: layout read back against the
// catalog as published, the wiring of every handler, and real program starts
// from a folder whose path needs quoting in a shell.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <set>

#include "AboutDialog.h"
#include "CaptionFit.h"
#include "Catalog.h"
#include "LauncherWindow.h"
#include "Launching.h"
#include "WindowLook.h"

// Lets gtest and gmock print QString values as quoted text in failure messages.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Starts nothing; it keeps each request in order, so tests can compare program paths and working
// directories.
class TRecordingStarter final : public TProgramStarter {
 public:
  void Start(const QString& program, const QString& workingDirectory) override {
    Calls.emplace_back(program, workingDirectory);
  }
  std::vector<std::pair<QString, QString>> Calls;
};

// Keeps each requested address as a string, in the order it was opened.
class TRecordingOpener final : public TUrlOpener {
 public:
  void Open(const QUrl& url) override { Opened.push_back(url.toString()); }
  std::vector<QString> Opened;
};

// findChildren searches all descendants, so the About dialog's buttons are included as well. A
// caption found twice or not at all is reported as a failure, but the function still returns: the
// last match, or nullptr.
TImageButton* FindButton(const QWidget& form, const QString& caption) {
  TImageButton* found = nullptr;
  for (TImageButton* button : form.findChildren<TImageButton*>()) {
    if (button->text() == caption) {
      EXPECT_EQ(found, nullptr) << "two buttons captioned " << caption.toStdString();
      found = button;
    }
  }
  EXPECT_NE(found, nullptr) << "no button captioned " << caption.toStdString();
  return found;
}

// Clicks a link label on the link, which follows `before` in its text.
void ClickLink(QLabel* label, const QString& before = {}) {
  // The click lands 8 pixels past the width of `before`, halfway down the label. With an empty
  // `before`, that is x = 8, inside the first characters of the label's text.
  const int x = label->fontMetrics().horizontalAdvance(before) + 8;
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, label->height() / 2));
}

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The base folder need not exist, because the recording starter runs nothing.
    Form = std::make_unique<TLauncherWindow>(Starter, Opener, QStringLiteral("/opt/quabro"));
    // Records the dialog instead of running exec(), so clicks that show the About dialog return at
    // once.
    Form->SetModalRunner([this](QDialog& dialog) { Shown.push_back(&dialog); });
    Form->show();
    // Geometry, painting and clicks are checked only after the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }

  TImage* Image(int number) const {
    // Only direct children are searched, so the About dialog's pictures with the same object names
    // are not matched. Returns nullptr when no such picture exists.
    return Form->findChild<TImage*>(QStringLiteral("Image%1").arg(number), Qt::FindDirectChildrenOnly);
  }
  std::vector<TImage*> OrderImages() const {
    std::vector<TImage*> images;
    // Numbers 2 to 41 are 40 pictures. Numbers 9, 14 and 15 are the brackets, whose geometries are
    // checked below, which leaves 37 order icons.
    for (int i = 2; i <= 41; ++i) {
      if (i != 9 && i != 14 && i != 15) images.push_back(Image(i));
    }
    return images;
  }

  TRecordingStarter Starter;
  TRecordingOpener Opener;
  std::vector<QDialog*> Shown;
  // Declared last, so it is destroyed first, while the Starter and Opener it refers to still
  // exist.
  std::unique_ptr<TLauncherWindow> Form;
};

TEST_F(LauncherTest, WindowFrameBannerAndBottomButtons) {
  EXPECT_EQ(Form->windowTitle(), "Quabro Collection of Delphi examples");
  EXPECT_EQ(Form->size(), QSize(1246, 724));
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(Form->minimumSize(), Form->maximumSize());
  EXPECT_FALSE(Form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(Form->windowFlags() & Qt::WindowMinimizeButtonHint);

  EXPECT_EQ(Form->BannerPanel->geometry(), QRect(0, 0, 1246, 46));
  EXPECT_EQ(Form->Banner->geometry(), QRect(0, 0, 1134, 45));
  EXPECT_EQ(Form->Banner->pixmap().size(), QSize(1134, 45));
  EXPECT_EQ(Form->LinksCheck->parentWidget(), Form->BannerPanel);
  EXPECT_EQ(Form->LinksCheck->geometry(), QRect(1170, 15, 50, 17));
  EXPECT_EQ(Form->LinksCheck->text(), "Links");
  EXPECT_FALSE(Form->LinksCheck->isChecked());

  struct TRow {
    TImageButton* Button;
    const char* Caption;
    QRect Geometry;
    int ImageIndex;
  };
  for (const TRow& row : {TRow{Form->OrderButton, "Order", QRect(1024, 676, 67, 24), 26},
                          TRow{Form->AboutButton, "About", QRect(1097, 676, 67, 24), 24},
                          TRow{Form->ExitButton, "Exit", QRect(1170, 676, 67, 24), 27}}) {
    EXPECT_EQ(row.Button->text(), row.Caption);
    EXPECT_EQ(row.Button->geometry(), row.Geometry) << row.Caption;
    // The image index is a position in the window's image list.
    EXPECT_EQ(row.Button->ImageIndex(), row.ImageIndex) << row.Caption;
    EXPECT_TRUE(row.Button->isVisible()) << row.Caption;
  }

  EXPECT_EQ(Form->StatusBar->geometry(), QRect(0, 705, 1246, 19));
  ASSERT_EQ(Form->StatusBar->PanelCount(), 2);
  // The second panel begins 90 pixels right of the first.
  EXPECT_EQ(Form->StatusBar->PanelRect(1).left() - Form->StatusBar->PanelRect(0).left(), 90);
  for (QLabel* link : {Form->OrderLink, Form->VisitLink}) EXPECT_EQ(link->parentWidget(), Form->StatusBar);
  EXPECT_TRUE(Form->OrderLink->text().contains(">Order now</a>"));
  EXPECT_EQ(Form->OrderLink->toolTip(), "Order online");
  EXPECT_TRUE(Form->VisitLink->text().contains(">Visit us</a>"));
  EXPECT_EQ(Form->VisitLink->toolTip(), kHomePage);
}

TEST_F(LauncherTest, EveryCaptionFitsItsControlInTahoma) {
  ASSERT_TRUE(HasWindowFontFace());
  // HasWindowFontFace is asserted first, because caption widths measured in a substitute face
  // would prove nothing.
  for (const QWidget* window : {static_cast<QWidget*>(Form.get()), static_cast<QWidget*>(Form->AboutDialog)}) {
    EXPECT_EQ(QFontInfo(window->font()).family(), "Tahoma");
    EXPECT_EQ(window->font().pixelSize(), 11);
  }
  // The About dialog is the main window's child: its controls are measured too.
  const std::vector<TCaptionFit> fits = CaptionFits(*Form);
  // A lower bound on the count shows that the controls were actually measured, so the loop below
  // cannot pass on a short or empty list.
  EXPECT_GT(fits.size(), 2 * kCatalog.size() + 3 + 8 + 6);
  for (const TCaptionFit& fit : fits) EXPECT_TRUE(fit.Fits()) << fit;
  // The label that follows its text grows by no more than a few per cent and
  // stays on the white panel.
  const QLabel* name = Form->AboutDialog->NameLabel;
  // 259 * 104 / 100 is 269 in integer arithmetic, so the label may grow by at most 10 pixels.
  EXPECT_LE(name->width(), 259 * 104 / 100);
  // right() is x + width - 1, so this keeps the label's last column inside the panel.
  EXPECT_LE(name->geometry().right(), Form->AboutDialog->Panel->width() - 1);
  // The status bar's links stay inside their panels.
  for (int i = 0; i < 2; ++i) {
    QLabel* link = i == 0 ? Form->OrderLink : Form->VisitLink;
    // right() + 1 is the panel's exclusive edge, which the label's preferred width must not pass.
    EXPECT_LE(link->x() + link->sizeHint().width(), Form->StatusBar->PanelRect(i).right() + 1)
        << link->objectName().toStdString();
  }
}

TEST_F(LauncherTest, LinksCheckBoxIsWhiteOnTheWhitePanel) {
  QCheckBox* links = Form->LinksCheck;
  // Converting to RGB32 lets pixels compare with qRgb white whatever alpha the grab carries.
  const QImage box = links->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Right of the caption and along the left edge there is only background.
  QStyleOptionButton option;
  option.initFrom(links);
  option.text = links->text();
  // The caption starts at the left of the style's contents rectangle and ends one text advance
  // later.
  const int captionEnd = links->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, links).left() +
                         links->fontMetrics().horizontalAdvance(links->text());
  int background = 0;
  for (int y = 0; y < box.height(); ++y) {
    for (int x = captionEnd + 1; x < box.width(); ++x) {
      ASSERT_EQ(box.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
      ++background;
    }
  }
  // Above the indicator as well.
  for (int x = 0; x < box.width(); ++x) ASSERT_EQ(box.pixel(x, 0), qRgb(255, 255, 255)) << x << ",0";
  // The box is 17 pixels high, so more than 17 white pixels means at least one full column right
  // of the caption was checked.
  EXPECT_GT(background, 17);
}

TEST_F(LauncherTest, EnterOnAFocusedButtonClicksIt) {
  // Return and keypad Enter must both click a focused button. Each pass expects one program start,
  // and two showings of the About dialog: one from a Source button and one from About.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    Starter.Calls.clear();
    Shown.clear();
    TImageButton* pdfwerk = FindButton(*Form, QStringLiteral("Create PDF using Zephra"));
    pdfwerk->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pdfwerk, key);
    EXPECT_EQ(Starter.Calls.size(), 1u);
    Form->SourceButton(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Form->SourceButton(0), key);
    Form->AboutButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Form->AboutButton, key);
    EXPECT_EQ(Shown.size(), 2u);
  }
  Form->ExitButton->setFocus(Qt::TabFocusReason);
  // Exit on the keyboard closes the window, as a click does.
  QTest::keyClick(Form->ExitButton, Qt::Key_Return);
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(LauncherTest, ColumnHeadings) {
  std::multiset<std::pair<QString, int>> headings;
  for (QLabel* label : Form->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    // Headings are the window's own labels at y 47. A multiset is used because the captions
    // repeat.
    if (label->y() == 47) headings.emplace(label->text(), label->x());
  }
  EXPECT_EQ(headings, (std::multiset<std::pair<QString, int>>{{"Demo:", 114},
                                                              {"Demo:", 428},
                                                              {"Demo:", 742},
                                                              {"Demo:", 1055},
                                                              {"Source:", 246},
                                                              {"Source:", 560},
                                                              {"Source:", 874},
                                                              {"Source:", 1187}}));
}

TEST_F(LauncherTest, CatalogRowsAsPublished) {
  struct TRow {
    const char* Caption;
    QPoint Position;
    int ImageIndex;
    int OrderImage;  // 0: none of its own
    QPoint OrderPosition;
    const char* Hint;
  };
  // Each order icon sits 22 pixels left of and 11 below its button: (29, 65) gives (7, 76).
  // OrderImage 0 marks an entry without an icon of its own.
  const TRow rows[] = {
      {"PNG splash screen", {29, 65}, 0, 32, {7, 76}, "Buy this example"},
      {"Searching for files", {29, 441}, 8, 25, {7, 452}, "Buy this example"},
      {"Ini files and settings", {29, 535}, 10, 11, {7, 546}, "Buy this example"},
      {"Create PDF using Zephra", {343, 65}, 7, 26, {321, 76}, "Buy this example"},
      {"Firemonkey\u2122 - 2D plane in 3D", {343, 488}, 20, 16, {321, 499}, "Buy these 5 examples"},
      {"Firemonkey\u2122 - database", {343, 535}, 20, 0, {}, nullptr},
      {"OpenGL 2D - triangles", {657, 206}, 22, 17, {635, 217}, "Buy these 7 examples"},
      {"Threads example", {657, 488}, 30, 19, {635, 499}, "Buy this example"},
      {"Objects - Inheritance", {971, 206}, 28, 37, {949, 217}, "Buy these 6 examples"},
      {"Generic TList example", {971, 629}, 39, 18, {949, 640}, "Buy this example"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Caption);
    TImageButton* button = FindButton(*Form, QString::fromUtf8(row.Caption));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->geometry(), QRect(row.Position, QSize(193, 41)));
    EXPECT_EQ(button->ImageIndex(), row.ImageIndex);
    EXPECT_TRUE(button->isVisible());
    if (row.OrderImage == 0) continue;
    TImage* image = Image(row.OrderImage);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->geometry(), QRect(row.OrderPosition, QSize(16, 16)));
    EXPECT_EQ(image->toolTip(), row.Hint);
    EXPECT_EQ(image->cursor().shape(), Qt::PointingHandCursor);
    // Order icons stay hidden until Links is checked.
    EXPECT_FALSE(image->isVisible());
  }
}

TEST_F(LauncherTest, GridCountsSourceButtonsAndBrackets) {
  std::set<std::pair<int, int>> catalogPlaces;
  std::set<std::pair<int, int>> sourcePlaces;
  // Source buttons are known by their caption and catalog buttons by their 193 × 41 size.
  for (TImageButton* button : Form->findChildren<TImageButton*>(Qt::FindDirectChildrenOnly)) {
    if (button->text() == "Source") {
      EXPECT_EQ(button->size(), QSize(67, 29));
      EXPECT_EQ(button->ImageIndex(), 25);
      sourcePlaces.emplace(button->x(), button->y());
    } else if (button->size() == QSize(193, 41)) {
      catalogPlaces.emplace(button->x(), button->y());
    }
  }
  std::set<std::pair<int, int>> grid;
  std::set<std::pair<int, int>> sourceGrid;
  for (int x : {29, 343, 657, 971}) {
    for (int row = 1; row <= 13; ++row) {
      // Four columns of 13 rows make 52 places, with a row pitch of 47. Row 13 is at 65 + 47 * 12
      // = 629. Each Source button sits at x + 199 and y + 6, so the first one is at (228, 71).
      grid.emplace(x, 65 + 47 * (row - 1));
      sourceGrid.emplace(x + 199, 65 + 47 * (row - 1) + 6);
    }
  }
  EXPECT_EQ(catalogPlaces, grid);
  EXPECT_EQ(sourcePlaces, sourceGrid);

  EXPECT_EQ(OrderImages().size(), 37u);
  for (TImage* image : OrderImages()) {
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(16, 16));
  }
  EXPECT_EQ(Image(9)->geometry(), QRect(318, 409, 19, 200));
  EXPECT_EQ(Image(14)->geometry(), QRect(615, 71, 36, 308));
  EXPECT_EQ(Image(15)->geometry(), QRect(932, 112, 33, 261));
  // No picture exists beyond number 41.
  EXPECT_EQ(Image(42), nullptr);
}

TEST_F(LauncherTest, LinksCheckBoxShowsAndHidesOrderIconsAndBrackets) {
  const auto visibleImages = [this] {
    int count = 0;
    for (int i = 2; i <= 41; ++i) count += Image(i)->isVisible() ? 1 : 0;
    return count;
  };
  EXPECT_EQ(visibleImages(), 0);
  QTest::mouseClick(Form->LinksCheck, Qt::LeftButton);
  EXPECT_TRUE(Form->LinksCheck->isChecked());
  // All 40 pictures show, the three brackets included.
  EXPECT_EQ(visibleImages(), 40);
  QTest::mouseClick(Form->LinksCheck, Qt::LeftButton);
  EXPECT_EQ(visibleImages(), 0);
  // The About dialog's own pictures share the names but are not the launcher's.
  EXPECT_FALSE(Form->AboutDialog->ProductImage->isHidden());
}

TEST_F(LauncherTest, EverySourceButtonAndAboutShowTheAboutDialog) {
  // 52 Source clicks and one About click make 53 showings, all of the same dialog, which is kept
  // between showings.
  for (std::size_t i = 0; i < kCatalog.size(); ++i)
    QTest::mouseClick(Form->SourceButton(static_cast<int>(i)), Qt::LeftButton);
  QTest::mouseClick(Form->AboutButton, Qt::LeftButton);
  ASSERT_EQ(Shown.size(), 53u);
  for (QDialog* dialog : Shown) EXPECT_EQ(dialog, Form->AboutDialog);
  EXPECT_TRUE(Starter.Calls.empty());
  EXPECT_TRUE(Opener.Opened.empty());
}

TEST_F(LauncherTest, CatalogButtonsStartTheirProgramInTheirFolder) {
  for (const char* caption : {"Create PDF using Zephra", "Ini files and settings", "Firemonkey\u2122 - 2D plane in 3D",
                              "OpenGL 2D - graphs"}) {
    QTest::mouseClick(FindButton(*Form, QString::fromUtf8(caption)), Qt::LeftButton);
  }
  // The program path is base + "/Demos/" + the entry's folder + the program name. The working
  // directory is that folder with a trailing slash.
  EXPECT_THAT(Starter.Calls,
              ElementsAre(Pair("/opt/quabro/Demos/13/pdfwerk", "/opt/quabro/Demos/13/"),
                          Pair("/opt/quabro/Demos/9/inikeep", "/opt/quabro/Demos/9/"),
                          Pair("/opt/quabro/Demos/FM/6/firemonkey-2d-plane-in-3d", "/opt/quabro/Demos/FM/6/"),
                          Pair("/opt/quabro/Demos/OpenGL/5.5/opengl-2d-graphs", "/opt/quabro/Demos/OpenGL/5.5/")));
  EXPECT_TRUE(Shown.empty());
}

TEST_F(LauncherTest, WebLinksGoToTheOpener) {
  ClickLink(Form->OrderLink);
  ClickLink(Form->VisitLink);
  QTest::mouseClick(Form->OrderButton, Qt::LeftButton);
  EXPECT_THAT(Opener.Opened, ElementsAre(QString::fromUtf8(kCollectionOrderPage), QString::fromUtf8(kHomePage),
                                         QString::fromUtf8(kCollectionOrderPage)));

  Opener.Opened.clear();
  QTest::mouseClick(Form->LinksCheck, Qt::LeftButton);
  // The icons are shown first, then each one is clicked once.
  for (TImage* image : OrderImages()) QTest::mouseClick(image, Qt::LeftButton);
  // Every icon has a page of its own, and every page is one of ours.
  ASSERT_EQ(Opener.Opened.size(), 37u);
  // As many distinct addresses as clicks means no two icons share a page.
  EXPECT_EQ(std::set<QString>(Opener.Opened.begin(), Opener.Opened.end()).size(), 37u);
  for (const QString& address : Opener.Opened)
    EXPECT_TRUE(address.startsWith("https://shop.example.com/")) << address.toStdString();
  // A bracket is only a picture.
  Opener.Opened.clear();
  // Number 9 is a bracket.
  QTest::mouseClick(Image(9), Qt::LeftButton);
  EXPECT_TRUE(Opener.Opened.empty());
  EXPECT_TRUE(Starter.Calls.empty());
}

TEST_F(LauncherTest, ExitClosesTheMainWindowWhichEndsTheProgram) {
  // Run the application's own loop: "Exit" must end it, the guard must not.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(1); });
  guard.start(5000);
  QTimer::singleShot(0, Form.get(), [this] { QTest::mouseClick(Form->ExitButton, Qt::LeftButton); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(LauncherTest, StatusBarPanelsDrawIconThenLabel) {
  const QImage bar = Form->StatusBar->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const TImageList& images = Form->Images();
  struct TPanel {
    int Left;
    int ImageIndex;
    QLabel* Link;
  };
  // The order panel starts at x 0 with image 34, and the visit panel at x 90 with image 35. Each
  // link sits at left + 16 + 8, 2; for example, the visit link is at (114, 2).
  for (const TPanel& panel : {TPanel{0, 34, Form->OrderLink}, TPanel{90, 35, Form->VisitLink}}) {
    SCOPED_TRACE(panel.ImageIndex);
    EXPECT_EQ(panel.Link->pos(), QPoint(panel.Left + 16 + 8, 2));

    // Every opaque pixel of the icon shows unchanged at (panel left + 3, panel top).
    const QImage icon = images.Image(panel.ImageIndex).toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y) {
      for (int x = 0; x < icon.width(); ++x) {
        if (qAlpha(icon.pixel(x, y)) != 255) continue;
        ++opaque;
        // The icon is drawn at left + 3 and y 2, so its pixel (x, y) is the bar's pixel (left + 3
        // + x, 2 + y).
        ASSERT_EQ(bar.pixel(panel.Left + 3 + x, 2 + y), icon.pixel(x, y)) << x << "," << y;
      }
    }
    EXPECT_GT(opaque, 20);

    // The label's text is drawn right of the icon, with the gap between them empty.
    const QRgb background = bar.pixel(panel.Left + 21, 10);
    int inked = 0;
    for (int y = 2; y < 2 + panel.Link->height(); ++y) {
      for (int x = panel.Left + 19; x < panel.Left + 24; ++x) ASSERT_EQ(bar.pixel(x, y), background) << x << "," << y;
      for (int x = panel.Left + 24; x < panel.Left + 24 + panel.Link->width(); ++x) {
        inked += bar.pixel(x, y) != background ? 1 : 0;
      }
    }
    // More than 30 differing pixels shows that text was actually drawn.
    EXPECT_GT(inked, 30);
  }
}

TEST_F(LauncherTest, AboutButtonRunsTheDialogModallyUntilEsc) {
  // Here exec() really runs. The zero timer fires inside its nested loop, records the modal widget
  // and the focus, and then Esc ends exec(), so the click below returns.
  Form->SetModalRunner([](QDialog& dialog) { dialog.exec(); });
  bool sawModal = false;
  QWidget* focusInside = nullptr;
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    sawModal = modal == Form->AboutDialog;
    focusInside = Form->AboutDialog->focusWidget();
    QTest::keyClick(Form->AboutDialog, Qt::Key_Escape);
  });
  QTest::mouseClick(Form->AboutButton, Qt::LeftButton);
  EXPECT_TRUE(sawModal);
  EXPECT_EQ(focusInside, Form->AboutDialog->OkButton);
  EXPECT_FALSE(Form->AboutDialog->isVisible());
  EXPECT_TRUE(Form->isVisible());
}

// Real program starts from a launcher folder whose path a shell would split
// and expand. Each fake program writes its working directory beside itself.
class RealStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    // The folder name holds spaces, a semicolon and $( ), which a shell would split and run. The
    // files "injected" and "injected2" would then appear.
    Base = Temp.path() + QStringLiteral("/Quabro examples; touch injected $(touch injected2)");
    ASSERT_TRUE(QDir().mkpath(Base));
  }

  void AddFakeProgram(const QString& relativePath) {
    const QString path = Base + QStringLiteral("/Demos/") + relativePath;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // pwd -P writes the physical path to a temporary file, which is then renamed, so WaitForStart
    // never reads a half-written marker.
    script.write("#!/bin/sh\npwd -P > started.tmp && mv started.tmp started.txt\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }

  // The folder a program wrote as its working directory, or "" when it did not run.
  static QString WaitForStart(const QString& folder) {
    QFile marker(folder + QStringLiteral("/started.txt"));
    // Polls at most 100 × 50 ms, that is 5 s, while events keep running.
    for (int i = 0; i < 100 && !marker.exists(); ++i) QTest::qWait(50);
    if (!marker.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(marker.readAll()).trimmed();
  }

  QTemporaryDir Temp;
  QString Base;
  TProcessStarter Starter;
  TRecordingOpener Opener;
};

TEST_F(RealStartTest, PdfwerkAndInikeepStartInTheirOwnFolders) {
  AddFakeProgram(QStringLiteral("13/pdfwerk"));
  AddFakeProgram(QStringLiteral("9/inikeep"));
  TLauncherWindow form(Starter, Opener, Base);
  form.show();

  QTest::mouseClick(FindButton(form, QStringLiteral("Create PDF using Zephra")), Qt::LeftButton);
  // The result is compared with the canonical path, because pwd -P resolves symbolic links in the
  // temporary folder's path.
  EXPECT_EQ(WaitForStart(Base + "/Demos/13"), QDir(Base + "/Demos/13").canonicalPath());
  QTest::mouseClick(FindButton(form, QStringLiteral("Ini files and settings")), Qt::LeftButton);
  EXPECT_EQ(WaitForStart(Base + "/Demos/9"), QDir(Base + "/Demos/9").canonicalPath());

  // Nothing of the folder name was run as a command.
  const QStringList everything = QDir(Temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  // The temporary folder holds only the base folder, so nothing was created beside it.
  EXPECT_EQ(everything, QStringList{QFileInfo(Base).fileName()});
  for (const QString& folder : {Base, Base + "/Demos/13", Base + "/Demos/9"}) {
    EXPECT_FALSE(QFile::exists(folder + "/injected"));
    EXPECT_FALSE(QFile::exists(folder + "/injected2"));
  }
}

TEST_F(RealStartTest, MissingProgramIsToldAndChangesNothing) {
  // No fake programs are installed, so both programs are missing.
  TLauncherWindow form(Starter, Opener, Base);
  std::vector<QString> messages;
  form.SetMessageDisplay([&](const QString& message) { messages.push_back(message); });
  form.show();
  QTest::mouseClick(FindButton(form, QStringLiteral("Create PDF using Zephra")), Qt::LeftButton);
  QTest::mouseClick(FindButton(form, QStringLiteral("PNG splash screen")), Qt::LeftButton);
  // The short wait gives any delayed start or dialog a chance to appear.
  QTest::qWait(200);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.AboutDialog->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // The base folder is still empty, so not even a Demos folder was created.
  EXPECT_TRUE(QDir(Base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(Opener.Opened.empty());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].startsWith("pdfwerk cannot be started: it is not installed (" + Base +
                                     "/Demos/13/pdfwerk is missing)"))
      << messages[0].toStdString();
}

TEST_F(RealStartTest, AnAddressNoBrowserOpensIsTold) {
  // An opener that finds no browser, as xdg-open says it: exit code 3.
  const QString opener = Temp.path() + QStringLiteral("/no-browser");
  QFile script(opener);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("#!/bin/sh\nexit 3\n");
  script.close();
  ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  TDesktopUrlOpener desktop(opener);
  TRecordingStarter starter;
  TLauncherWindow form(starter, desktop, Base);
  std::vector<QString> messages;
  form.SetMessageDisplay([&](const QString& message) { messages.push_back(message); });
  form.show();
  QTest::mouseClick(form.OrderButton, Qt::LeftButton);
  // Keeps processing events until one message has arrived, or for at most 10 s.
  QTRY_COMPARE_WITH_TIMEOUT(messages.size(), std::size_t{1}, 10000);
  EXPECT_EQ(messages[0], QString::fromUtf8(kCollectionOrderPage) + " cannot be opened: no web browser is set up.");
}

TEST_F(LauncherTest, ASmallDesktopStillReachesEveryControl) {
  // On a desktop large enough, the window itself is returned. On 800 × 600, a scroll area holding
  // it is returned, and the test owns that area.
  EXPECT_EQ(FitToDesktop(*Form, QRect(0, 0, 1920, 1080)), Form.get());
  std::unique_ptr<QWidget> shown(FitToDesktop(*Form, QRect(0, 0, 800, 600)));
  auto* area = qobject_cast<QScrollArea*>(shown.get());
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->widget(), Form.get());
  EXPECT_EQ(Form->size(), QSize(1246, 724));  // the window keeps its size
  area->show();
  for (QWidget* control : {static_cast<QWidget*>(Form->ExitButton), static_cast<QWidget*>(Form->LinksCheck),
                           static_cast<QWidget*>(Form->CatalogButton(0))}) {
    area->ensureWidgetVisible(control);
    const QRect place(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
    EXPECT_TRUE(area->viewport()->rect().contains(place)) << control->objectName().toStdString();
  }
  // Taking the window back before the area is deleted keeps the area from deleting the window,
  // which the fixture still owns.
  area->takeWidget();
}

class AboutDialogTest : public ::testing::Test {
 protected:
  TRecordingOpener Opener;
  // A dialog without a parent, hidden until Show() is called.
  TAboutDialog Form2{Opener};

  void Show() {
    Form2.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form2));
  }
};

TEST_F(AboutDialogTest, LayoutAndTexts) {
  EXPECT_EQ(Form2.windowTitle(), "Collection of Delphi examples and applications - Quabro");
  EXPECT_EQ(Form2.size(), QSize(382, 296));
  EXPECT_EQ(Form2.minimumSize(), Form2.maximumSize());
  EXPECT_TRUE(Form2.isHidden());

  EXPECT_EQ(Form2.Banner->geometry(), QRect(0, 0, 1134, 45));
  EXPECT_EQ(Form2.Panel->geometry(), QRect(-3, 42, 388, 159));
  struct TRow {
    QWidget* Control;
    QPoint Position;
  };
  for (const TRow& row :
       {TRow{Form2.ProductImage, {53, 48}}, TRow{Form2.NameLabel, {75, 50}}, TRow{Form2.OrderImage, {53, 70}},
        TRow{Form2.OrderLink, {75, 71}}, TRow{Form2.VersionImage, {53, 92}}, TRow{Form2.VersionLabel, {75, 94}}}) {
    EXPECT_EQ(row.Control->parentWidget(), Form2.Panel) << row.Control->objectName().toStdString();
    EXPECT_EQ(row.Control->pos(), row.Position) << row.Control->objectName().toStdString();
  }
  for (TImage* icon : {Form2.ProductImage, Form2.OrderImage, Form2.VersionImage})
    EXPECT_EQ(icon->size(), QSize(16, 16));
  EXPECT_EQ(Form2.NameLabel->text(), "Quabro Collection of Delphi examples and applications.");
  EXPECT_TRUE(Form2.OrderLink->text().contains(">Buy the Collection</a>"));
  EXPECT_EQ(Form2.VersionLabel->text(), "version 2.9");
  EXPECT_EQ(Form2.NoticeLabel->geometry(), QRect(11, 207, 361, 33));
  EXPECT_TRUE(Form2.NoticeLabel->wordWrap());
  EXPECT_TRUE(Form2.NoticeLabel->text().startsWith(QString::fromUtf8("Copyright \u00a9")));
  EXPECT_EQ(Form2.CreditLink->pos(), QPoint(11, 241));
  EXPECT_TRUE(Form2.CreditLink->text().contains(">Tango Icon Library</a>"));
  EXPECT_EQ(Form2.OkButton->text(), "OK");
  EXPECT_EQ(Form2.OkButton->geometry(), QRect(155, 262, 72, 28));
  EXPECT_EQ(Form2.OkButton->ImageIndex(), 0);
}

TEST_F(AboutDialogTest, OkHasTheFocusSoEscAndEnterClose) {
  // Esc rejects the dialog, while Return and Enter press the default OK button. Each key gets a
  // fresh showing.
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key);
    Show();
    EXPECT_EQ(QApplication::focusWidget(), Form2.OkButton);
    QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_FALSE(Form2.isVisible());
  }
  Show();
  QTest::mouseClick(Form2.OkButton, Qt::LeftButton);
  EXPECT_FALSE(Form2.isVisible());

  // Esc closes from any control, and the next showing starts on OK again.
  Show();
  // The focus is moved off OK, onto the credit link, before Esc.
  Form2.CreditLink->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), Form2.CreditLink);
  QTest::keyClick(Form2.CreditLink, Qt::Key_Escape);
  EXPECT_FALSE(Form2.isVisible());
  Show();
  EXPECT_EQ(QApplication::focusWidget(), Form2.OkButton);
}

TEST_F(AboutDialogTest, AfterALinkOpensTheFocusIsBackOnOk) {
  // Enter then closes the dialog instead of opening the page again.
  Show();
  // After a link click, the focus is back on OK and the link keeps no selected text.
  ClickLink(Form2.OrderLink);
  EXPECT_EQ(QApplication::focusWidget(), Form2.OkButton);
  EXPECT_FALSE(Form2.OrderLink->hasSelectedText()) << "the link still shows its focus rectangle";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(Form2.isVisible());
  EXPECT_EQ(Opener.Opened.size(), 1u);

  // Nothing of a clicked link's focus is left for the next showing.
  Show();
  // The credit's anchor follows the prefix "Icons from the ", so the click is aimed past it.
  ClickLink(Form2.CreditLink, QStringLiteral("Icons from the "));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(Form2.isVisible());
  Show();
  EXPECT_EQ(QApplication::focusWidget(), Form2.OkButton);
  EXPECT_FALSE(Form2.OrderLink->hasSelectedText());
  EXPECT_FALSE(Form2.CreditLink->hasSelectedText());
  EXPECT_EQ(Opener.Opened.size(), 2u);
}

TEST_F(AboutDialogTest, LinksOpenTheirPagesAndLeaveTheDialogOpen) {
  Show();
  ClickLink(Form2.OrderLink);
  EXPECT_TRUE(Form2.isVisible());
  ClickLink(Form2.CreditLink, QStringLiteral("Icons from the "));
  EXPECT_THAT(Opener.Opened, ElementsAre(QString::fromUtf8(kCollectionOrderPage), QString::fromUtf8(kIconSetPage)));
  EXPECT_TRUE(Form2.isVisible());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The windows are tested without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // InitGoogleTest has already removed gtest's own flags from argv, so QApplication does not see
  // them.
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
