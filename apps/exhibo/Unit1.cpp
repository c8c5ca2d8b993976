/*
 * Builds the launcher window by hand: a white banner panel with the Links check box, column
 * headings and the catalog grid. The grid gives each kCatalog entry a catalog button and a Source
 * button, plus hidden bracket and order-link images. Below it come three bottom buttons and a
 * two-panel status bar that holds the web links. Controls get numbered object names such as
 * "Button12" and "Image14", and CheckBox1Click finds the link images by those names. Clicks end in
 * FStarter or FUrlOpener, whose failures come back through OnFailure, which the constructor points
 * at FMessageDisplay and the destructor clears.
 */
#include "Unit1.h"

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

#include "Launching.h"
#include "Pictures.h"
#include "Unit2.h"
#include "WindowLook.h"

const char* const kApplicationTitle = "Quabro Collection of Delphi examples and applications";

namespace {

// Grid of the catalog, in the window's pixels.
constexpr std::array<int, kCatalogColumns> kButtonX = {29, 343, 657, 971};
// Each order icon sits 22 pixels left of its column's catalog button.
constexpr std::array<int, kCatalogColumns> kOrderImageX = {7, 321, 635, 949};
constexpr std::array<int, kCatalogColumns> kDemoHeadingX = {114, 428, 742, 1055};
constexpr std::array<int, kCatalogColumns> kSourceHeadingX = {246, 560, 874, 1187};
constexpr int kFirstRowY = 65;
constexpr int kRowPitch = 47;
constexpr QSize kCatalogButtonSize(193, 41);
constexpr QSize kSourceButtonSize(67, 29);
constexpr int kSourceImageIndex = 25;

// The brackets drawn beside the groups that share one order-link icon.
struct TBracket {
  // Numbers fall inside the Image2–Image41 range, so the Links check box shows and hides brackets
  // together with the order icons.
  int Number;  // N of "ImageN"
  QRect Geometry;
};
constexpr std::array<TBracket, 3> kBrackets = {{
    {9, QRect(318, 409, 19, 200)},   // column 2, rows 8–12
    {14, QRect(615, 71, 36, 308)},   // column 3, rows 1–7
    {15, QRect(932, 112, 33, 261)},  // column 4, rows 2–7
}};

QString ImageName(int number) { return QStringLiteral("Image%1").arg(number); }

QLabel* NewLinkLabel(const QString& objectName, const char* address, const QString& text, const QString& hint,
                     QWidget* parent) {
  auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(address), text), parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::RichText);
  label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // Qt does not open the links itself; linkActivated goes to LinkLabel1LinkClick, so failures are
  // reported through the URL opener.
  label->setOpenExternalLinks(false);
  label->setToolTip(hint);
  label->adjustSize();
  return label;
}

}  // namespace

// The flags leave out a maximize button, matching the fixed size set below.
TForm1::TForm1(TProgramStarter& starter, TUrlOpener& urlOpener, const QString& baseDir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FStarter(starter),
      FUrlOpener(urlOpener),
      FBaseDir(baseDir),
      FModalRunner([](QDialog& dialog) { dialog.exec(); }),
      ImageList1(LauncherImageList()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Quabro Collection of Delphi examples"));
  setFixedSize(1246, 724);
  setFont(WindowFont());

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  // width() is already 1246 here because setFixedSize has run.
  Panel1->setGeometry(0, 0, width(), 46);
  Panel1->setAutoFillBackground(true);
  QPalette white = Panel1->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel1->setPalette(white);

  Image1 = new TImage(Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(BannerPicture());
  Image1->setGeometry(0, 0, 1134, 45);

  CheckBox1 = new QCheckBox(QStringLiteral("Links"), Panel1);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setGeometry(1170, 15, 50, 17);
  // A check box fills its background with the button colour; this one's is white.
  CheckBox1->setBackgroundRole(QPalette::Window);
  CheckBox1->setAutoFillBackground(true);
  CheckBox1->setPalette(white);
  connect(CheckBox1, &QCheckBox::clicked, this, &TForm1::CheckBox1Click);

  QPalette gray = palette();
  gray.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  // Headings are numbered Label1, Label2, … in column order, "Demo:" before "Source:".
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
    // Hidden until the Links check box is ticked.
    image->hide();
  }

  const QPixmap orderIcon = OrderIcon();
  for (std::size_t i = 0; i < kCatalog.size(); ++i) {
    const TCatalogEntry& entry = kCatalog[i];
    const int x = kButtonX[i / kCatalogRows];
    // Entries fill each column top to bottom; row 3, for example, gives y = 65 + 47 × 3 = 206.
    const int y = kFirstRowY + kRowPitch * static_cast<int>(i % kCatalogRows);

    auto* button = new TImageButton(QString::fromUtf8(entry.Caption), ImageList1, entry.ImageIndex, this);
    button->setObjectName(QStringLiteral("Button%1").arg(i + 1));
    button->setGeometry(QRect(QPoint(x, y), kCatalogButtonSize));
    // The lambda keeps a reference to the element of the namespace-scope kCatalog, not a copy.
    connect(button, &QPushButton::clicked, this, [this, &entry] { CatalogButtonClick(entry); });
    FCatalogButtons[i] = button;

    auto* source = new TImageButton(QStringLiteral("Source"), ImageList1, kSourceImageIndex, this);
    // Source buttons are numbered after all catalog buttons, Button(size + i + 1).
    source->setObjectName(QStringLiteral("Button%1").arg(kCatalog.size() + i + 1));
    source->setGeometry(QRect(QPoint(x + 199, y + 6), kSourceButtonSize));
    connect(source, &QPushButton::clicked, this, &TForm1::SourceButtonClick);
    FSourceButtons[i] = source;

    // OrderImage 0 means the entry has no order icon of its own.
    if (entry.OrderImage != 0) {
      auto* image = new TImage(this);
      image->setObjectName(ImageName(entry.OrderImage));
      image->setPixmap(orderIcon);
      image->setGeometry(kOrderImageX[i / kCatalogRows], y + 11, 16, 16);
      image->setCursor(Qt::PointingHandCursor);
      image->setToolTip(QString::fromUtf8(entry.OrderHint));
      image->OnClick = [this, page = entry.OrderPage](TImage&) { OrderImageClick(page); };
      image->hide();
    }
  }

  // Each tuple holds the member to fill, the caption, the x position, the image index and the
  // click handler.
  const std::array<std::tuple<TImageButton**, const char*, int, int, void (TForm1::*)()>, 3> bottomButtons = {{
      {&Button105, "Order", 1024, 26, &TForm1::Button105Click},
      {&Button106, "About", 1097, 24, &TForm1::Button106Click},
      {&Button107, "Exit", 1170, 27, &TForm1::Button107Click},
  }};
  // Numbering continues after the catalog and Source buttons.
  int buttonNumber = 2 * static_cast<int>(kCatalog.size()) + 1;
  for (const auto& [field, caption, x, imageIndex, handler] : bottomButtons) {
    *field = new TImageButton(QLatin1String(caption), ImageList1, imageIndex, this);
    (*field)->setObjectName(QStringLiteral("Button%1").arg(buttonNumber++));
    (*field)->setGeometry(x, 676, 67, 24);
    connect(*field, &QPushButton::clicked, this, handler);
  }

  StatusBar1 = new TStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setGeometry(0, height() - TStatusBar::kHeight, width(), TStatusBar::kHeight);
  // Panel 0 holds the order link and panel 1 the home-page link; StatusBar1DrawPanel places them.
  StatusBar1->AddPanel(90);
  StatusBar1->AddPanel(90);
  StatusBar1->OnDrawPanel = [this](QPainter& painter, int index, const QRect& rect) {
    StatusBar1DrawPanel(painter, index, rect);
  };

  LinkLabel1 = NewLinkLabel(QStringLiteral("LinkLabel1"), kCollectionOrderPage, QStringLiteral("Order now"),
                            QStringLiteral("Order online"), this);
  LinkLabel2 =
      NewLinkLabel(QStringLiteral("LinkLabel2"), kHomePage, QStringLiteral("Visit us"), QLatin1String(kHomePage), this);
  for (QLabel* link : {LinkLabel1, LinkLabel2}) {
    // Both labels share one handler; the href supplies the address.
    connect(link, &QLabel::linkActivated, this, &TForm1::LinkLabel1LinkClick);
  }

  Form2 = new TForm2(urlOpener, this);
  LetEnterClickButtons(*this);

  // The default display is a warning box, which SetMessageDisplay can replace.
  FMessageDisplay = [this](const QString& message) {
    QMessageBox::warning(this, QString::fromUtf8(kApplicationTitle), message);
  };
  FStarter.OnFailure = [this](const QString& program, const QString& reason) {
    // Only the program's file name is shown, not its full path.
    FMessageDisplay(tr("%1 cannot be started: %2.").arg(QFileInfo(program).fileName(), reason));
  };
  FUrlOpener.OnFailure = [this](const QString& address, const QString& reason) {
    FMessageDisplay(tr("%1 cannot be opened: %2.").arg(address, reason));
  };

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres the window on the primary screen's free area; without a screen it keeps its default
    // position.
    move(screen->availableGeometry().center() - rect().center());
  }
  FormCreate();
}

TForm1::~TForm1() {
  // The starter and opener outlive the window, and a still-running opener can report later, so
  // handlers that capture this must not stay behind.
  FStarter.OnFailure = nullptr;
  FUrlOpener.OnFailure = nullptr;
}

void TForm1::SetModalRunner(std::function<void(QDialog&)> runner) { FModalRunner = std::move(runner); }

void TForm1::FormCreate() {
  // The link labels live in the status bar; the panel drawing places them.
  for (QLabel* link : {LinkLabel1, LinkLabel2}) {
    // Moving a widget to a new parent hides it, so each label is shown again.
    link->setParent(StatusBar1);
    link->show();
  }
}

void TForm1::CatalogButtonClick(const TCatalogEntry& entry) {
  // Program is appended to the directory with no separator added.
  const QString directory = FBaseDir + QStringLiteral("/Demos/") + QString::fromUtf8(entry.Folder);
  FStarter.Start(directory + QString::fromUtf8(entry.Program), directory);
}

// Source and About both show the same Form2 dialog.
void TForm1::SourceButtonClick() { FModalRunner(*Form2); }

void TForm1::OrderImageClick(const char* orderPage) { FUrlOpener.Open(QUrl(QString::fromUtf8(orderPage))); }

void TForm1::CheckBox1Click() {
  const bool visible = CheckBox1->isChecked();
  // Only direct children are searched, so the banner, which lives in Panel1, is never touched;
  // numbers with no image are skipped.
  for (int i = 2; i <= 41; ++i) {
    if (auto* image = findChild<TImage*>(ImageName(i), Qt::FindDirectChildrenOnly)) image->setVisible(visible);
  }
}

void TForm1::LinkLabel1LinkClick(const QString& link) { FUrlOpener.Open(QUrl(link)); }

void TForm1::Button105Click() { FUrlOpener.Open(QUrl(QString::fromUtf8(kCollectionOrderPage))); }

void TForm1::Button106Click() { FModalRunner(*Form2); }

// window() is the scroll area when FitToDesktop wrapped this window, so the whole top-level
// closes.
void TForm1::Button107Click() { window()->close(); }

void TForm1::StatusBar1DrawPanel(QPainter& painter, int index, const QRect& rect) {
  QLabel* link = nullptr;
  int imageIndex = 0;
  switch (index) {
    case 0:
      link = LinkLabel1;
      imageIndex = 34;
      break;
    case 1:
      link = LinkLabel2;
      imageIndex = 35;
      break;
    default:
      return;
  }
  // Draws the order (34) or home (35) icon. The label then starts 16 + 8 = 24 pixels past the
  // panel's left edge, plus the 3-pixel icon inset.
  ImageList1.Draw(painter, rect.left() + 3, rect.top(), imageIndex);
  link->move(rect.left() + ImageList1.Width() + 8, rect.top());
}
