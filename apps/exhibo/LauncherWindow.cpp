/*
 * Builds the launcher's main window with absolute geometry. It contains a white banner strip with
 * the Links check box, Demo and Source headings for each column, and a catalog button and a Source
 * button for each catalog entry. It also holds hidden order icons and group brackets, three bottom
 * buttons and a two-panel status bar that carries two link labels. Catalog buttons start programs
 * through FStarter, and web pages open through FUrlOpener. The About dialog runs through
 * FModalRunner. Failures reported by the starter and the opener appear through FMessageDisplay.
 * The destructor removes those failure handlers, because they capture the window.
 */
#include "LauncherWindow.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <tuple>
#include <utility>

#include "AboutDialog.h"
#include "Launching.h"
#include "Pictures.h"
#include "WindowLook.h"

// Used as the application name and as the caption of every warning box.
const char* const kApplicationTitle = "Quabro Collection of Delphi examples and applications";

namespace {

// Grid of the catalog, in the window's pixels.
constexpr std::array<int, kCatalogColumns> kButtonX = {29, 343, 657, 971};
// Each of these columns is 314 pixels right of the previous one. An order icon stands 22 pixels
// left of its catalog button.
constexpr std::array<int, kCatalogColumns> kOrderImageX = {7, 321, 635, 949};
constexpr std::array<int, kCatalogColumns> kDemoHeadingX = {114, 428, 742, 1055};
constexpr std::array<int, kCatalogColumns> kSourceHeadingX = {246, 560, 874, 1187};
// Row r starts at y = 65 + 47·r. Row 12 starts at 629 and its 41-pixel button ends at 670, above
// the bottom buttons at 676.
constexpr int kFirstRowY = 65;
constexpr int kRowPitch = 47;
constexpr QSize kCatalogButtonSize(193, 41);
constexpr QSize kSourceButtonSize(67, 29);
// Image-list index of the picture on every Source button.
constexpr int kSourceImageIndex = 25;

// The brackets drawn beside the groups that share one order-link icon.
struct TBracket {
  int Number;  // N of "ImageN"
  QRect Geometry;
};
// Geometry is in the window's pixels. The groups are the five Firemonkey entries, the seven OpenGL
// entries and the six object entries, counted as 1-based rows.
constexpr std::array<TBracket, 3> kBrackets = {{
    {9, QRect(318, 409, 19, 200)},   // column 2, rows 8–12
    {14, QRect(615, 71, 36, 308)},   // column 3, rows 1–7
    {15, QRect(932, 112, 33, 261)},  // column 4, rows 2–7
}};

// Gives the object name of an order icon or bracket; LinksClick finds them by these names.
QString ImageName(int number) { return QStringLiteral("Image%1").arg(number); }

QLabel* NewLinkLabel(const QString& objectName, const char* address, const QString& text, const QString& hint,
                     QWidget* parent) {
  // adjustSize gives the label its text's size; DrawStatusPanel sets its position later.
  auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(address), text), parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::RichText);
  label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  label->setOpenExternalLinks(false);
  label->setToolTip(hint);
  label->adjustSize();
  return label;
}

}  // namespace

TLauncherWindow::TLauncherWindow(TProgramStarter& starter, TUrlOpener& urlOpener, const QString& baseDir,
                                 QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FStarter(starter),
      FUrlOpener(urlOpener),
      FBaseDir(baseDir),
      FModalRunner([](QDialog& dialog) { dialog.exec(); }),
      FImages(LauncherImageList()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Quabro Collection of Delphi examples"));
  setFixedSize(1246, 724);
  setFont(WindowFont());

  BannerPanel = new QFrame(this);
  BannerPanel->setObjectName(QStringLiteral("Panel1"));
  // The banner strip spans the full width, 46 pixels high.
  BannerPanel->setGeometry(0, 0, width(), 46);
  BannerPanel->setAutoFillBackground(true);
  QPalette white = BannerPanel->palette();
  white.setColor(QPalette::Window, Qt::white);
  BannerPanel->setPalette(white);

  Banner = new TImage(BannerPanel);
  Banner->setObjectName(QStringLiteral("Image1"));
  Banner->setPixmap(BannerPicture());
  Banner->setGeometry(0, 0, 1134, 45);

  LinksCheck = new QCheckBox(QStringLiteral("Links"), BannerPanel);
  LinksCheck->setObjectName(QStringLiteral("CheckBox1"));
  LinksCheck->setGeometry(1170, 15, 50, 17);
  // A check box fills its background with the button colour; this one's is white.
  LinksCheck->setBackgroundRole(QPalette::Window);
  LinksCheck->setAutoFillBackground(true);
  LinksCheck->setPalette(white);
  // clicked fires only on user action, not on setChecked, and makes the icons and brackets follow
  // the box.
  connect(LinksCheck, &QCheckBox::clicked, this, &TLauncherWindow::LinksClick);

  QPalette gray = palette();
  gray.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  // The headings get the names Label1 to Label8, a Demo and a Source heading per column in that
  // order.
  int labelNumber = 1;
  for (std::size_t column = 0; column < kCatalogColumns; ++column) {
    for (const auto& [text, left] : {std::pair{QStringLiteral("Demo:"), kDemoHeadingX[column]},
                                     std::pair{QStringLiteral("Source:"), kSourceHeadingX[column]}}) {
      auto* heading = new QLabel(text, this);
      heading->setObjectName(QStringLiteral("Label%1").arg(labelNumber++));
      heading->setPalette(gray);
      heading->move(left, 47);
      heading->adjustSize();
    }
  }

  // Brackets first, so that the group icons drawn over their middle stay on top.
  for (const TBracket& bracket : kBrackets) {
    auto* image = new TImage(this);
    image->setObjectName(ImageName(bracket.Number));
    image->setPixmap(BracketPicture(bracket.Geometry.size()));
    image->setGeometry(bracket.Geometry);
    // Brackets and order icons stay hidden until Links is checked.
    image->hide();
  }

  const QPixmap orderIcon = OrderIcon();
  for (std::size_t i = 0; i < kCatalog.size(); ++i) {
    const TCatalogEntry& entry = kCatalog[i];
    const int x = kButtonX[i / kCatalogRows];
    // Entry i goes to column i / 13 and row i % 13. Index 13 gives column 1, row 0, at (343, 65).
    const int y = kFirstRowY + kRowPitch * static_cast<int>(i % kCatalogRows);

    auto* button = new TImageButton(QString::fromUtf8(entry.Caption), FImages, entry.ImageIndex, this);
    // Catalog buttons are Button1–Button52, Source buttons Button53–Button104, and the bottom
    // buttons Button105–Button107.
    button->setObjectName(QStringLiteral("Button%1").arg(i + 1));
    button->setGeometry(QRect(QPoint(x, y), kCatalogButtonSize));
    // `entry` refers into kCatalog, which has static storage, so the captured reference stays
    // valid for the window's life.
    connect(button, &QPushButton::clicked, this, [this, &entry] { CatalogButtonClick(entry); });
    FCatalogButtons[i] = button;

    auto* source = new TImageButton(QStringLiteral("Source"), FImages, kSourceImageIndex, this);
    source->setObjectName(QStringLiteral("Button%1").arg(kCatalog.size() + i + 1));
    // x + 199 leaves a 6-pixel gap after the 193-wide button, and y + 6 centres the 29-high button
    // on the 41-high row: (41 − 29) / 2 = 6.
    source->setGeometry(QRect(QPoint(x + 199, y + 6), kSourceButtonSize));
    connect(source, &QPushButton::clicked, this, &TLauncherWindow::SourceButtonClick);
    FSourceButtons[i] = source;

    if (entry.OrderImage != 0) {
      auto* image = new TImage(this);
      image->setObjectName(ImageName(entry.OrderImage));
      image->setPixmap(orderIcon);
      image->setGeometry(kOrderImageX[i / kCatalogRows], y + 11, 16, 16);
      image->setCursor(Qt::PointingHandCursor);
      image->setToolTip(QString::fromUtf8(entry.OrderHint));
      // The page pointer is copied into the handler and points to a static string.
      image->OnClick = [this, page = entry.OrderPage](TImage&) { OrderImageClick(page); };
      image->hide();
    }
  }

  // Each row gives the field to set, the caption, the x position, the image index and the click
  // handler.
  const std::array<std::tuple<TImageButton**, const char*, int, int, void (TLauncherWindow::*)()>, 3> bottomButtons = {{
      {&OrderButton, "Order", 1024, 26, &TLauncherWindow::OrderClick},
      {&AboutButton, "About", 1097, 24, &TLauncherWindow::AboutClick},
      {&ExitButton, "Exit", 1170, 27, &TLauncherWindow::ExitClick},
  }};
  // Continues the numbering after the 104 catalog and Source buttons, so it starts at 105.
  int buttonNumber = 2 * static_cast<int>(kCatalog.size()) + 1;
  for (const auto& [field, caption, x, imageIndex, handler] : bottomButtons) {
    *field = new TImageButton(QLatin1String(caption), FImages, imageIndex, this);
    (*field)->setObjectName(QStringLiteral("Button%1").arg(buttonNumber++));
    (*field)->setGeometry(x, 676, 67, 24);
    connect(*field, &QPushButton::clicked, this, handler);
  }

  StatusBar = new TStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar1"));
  // The status bar covers the last 19 rows, from y = 705 of the 724-pixel window.
  StatusBar->setGeometry(0, height() - TStatusBar::kHeight, width(), TStatusBar::kHeight);
  StatusBar->AddPanel(90);
  StatusBar->AddPanel(90);
  StatusBar->OnDrawPanel = [this](QPainter& painter, int index, const QRect& rect) {
    DrawStatusPanel(painter, index, rect);
  };

  OrderLink = NewLinkLabel(QStringLiteral("LinkLabel1"), kCollectionOrderPage, QStringLiteral("Order now"),
                           QStringLiteral("Order online"), this);
  VisitLink =
      NewLinkLabel(QStringLiteral("LinkLabel2"), kHomePage, QStringLiteral("Visit us"), QLatin1String(kHomePage), this);
  for (QLabel* link : {OrderLink, VisitLink}) {
    connect(link, &QLabel::linkActivated, this, &TLauncherWindow::LinkClick);
  }

  // The dialog is created once, hidden, as a child of this window; both AboutClick and
  // SourceButtonClick run it.
  AboutDialog = new TAboutDialog(urlOpener, this);
  // This has to come after every button exists. The search covers all descendants, so it includes
  // the About dialog's OK button.
  LetEnterClickButtons(*this);

  FMessageDisplay = [this](const QString& message) {
    QMessageBox::warning(this, QString::fromUtf8(kApplicationTitle), message);
  };
  FStarter.OnFailure = [this](const QString& program, const QString& reason) {
    // Only the program's file name appears in the message, not its full path.
    FMessageDisplay(tr("%1 cannot be started: %2.").arg(QFileInfo(program).fileName(), reason));
  };
  FUrlOpener.OnFailure = [this](const QString& address, const QString& reason) {
    FMessageDisplay(tr("%1 cannot be opened: %2.").arg(address, reason));
  };

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  FormCreate();
}

TLauncherWindow::~TLauncherWindow() {
  // The starter and opener are referenced, not owned, and their handlers capture this window;
  // clearing the handlers keeps a later failure from reaching a destroyed window.
  FStarter.OnFailure = nullptr;
  FUrlOpener.OnFailure = nullptr;
}

// Replaces the default, which runs dialog.exec(), for example with a runner that does not block.
void TLauncherWindow::SetModalRunner(std::function<void(QDialog&)> runner) { FModalRunner = std::move(runner); }

void TLauncherWindow::FormCreate() {
  // The link labels live in the status bar; the panel drawing places them.
  for (QLabel* link : {OrderLink, VisitLink}) {
    // setParent hides a widget, so each link has to be shown again in its new parent.
    link->setParent(StatusBar);
    link->show();
  }
}

void TLauncherWindow::CatalogButtonClick(const TCatalogEntry& entry) {
  // For Folder "19/" and Program "png-splash-screen" this starts <base>/Demos/19/png-splash-screen
  // with <base>/Demos/19/ as its working directory.
  const QString directory = FBaseDir + QStringLiteral("/Demos/") + QString::fromUtf8(entry.Folder);
  FStarter.Start(directory + QString::fromUtf8(entry.Program), directory);
}

void TLauncherWindow::SourceButtonClick() { FModalRunner(*AboutDialog); }

void TLauncherWindow::OrderImageClick(const char* orderPage) { FUrlOpener.Open(QUrl(QString::fromUtf8(orderPage))); }

void TLauncherWindow::LinksClick() {
  const bool visible = LinksCheck->isChecked();
  for (int i = 2; i <= 41; ++i) {
    // Image2 to Image41 are exactly the brackets and order icons. Image1, the banner, is a child
    // of the banner panel, so a search of direct children would not find it anyway.
    if (auto* image = findChild<TImage*>(ImageName(i), Qt::FindDirectChildrenOnly)) image->setVisible(visible);
  }
}

void TLauncherWindow::LinkClick(const QString& link) { FUrlOpener.Open(QUrl(link)); }

void TLauncherWindow::OrderClick() { FUrlOpener.Open(QUrl(QString::fromUtf8(kCollectionOrderPage))); }

void TLauncherWindow::AboutClick() { FModalRunner(*AboutDialog); }

// window() is the top-level widget, so when the launcher is shown inside a scroll area this closes
// the area.
void TLauncherWindow::ExitClick() { window()->close(); }

void TLauncherWindow::DrawStatusPanel(QPainter& painter, int index, const QRect& rect) {
  QLabel* link = nullptr;
  int imageIndex = 0;
  // Panel 0 holds the order link with picture 34, and panel 1 holds the visit link with picture
  // 35. Any other panel is left empty.
  switch (index) {
    case 0:
      link = OrderLink;
      imageIndex = 34;
      break;
    case 1:
      link = VisitLink;
      imageIndex = 35;
      break;
    default:
      return;
  }
  // The picture stands 3 pixels into the panel. The link starts 5 pixels after the picture ends,
  // because it is placed at Width() + 8 from the panel's left edge. Moving the labels on each
  // paint keeps them inside their panels.
  FImages.Draw(painter, rect.left() + 3, rect.top(), imageIndex);
  link->move(rect.left() + FImages.Width() + 8, rect.top());
}
