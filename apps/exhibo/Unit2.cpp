/*
 * Builds the About dialog as a fixed 382 × 296 window whose controls sit at absolute pixel
 * positions, without layouts. The constructor creates every control once and centres the dialog on
 * the primary screen. Both link labels send their address to the injected URL opener instead of
 * opening it themselves. Each showing, each reactivation and each link click put the focus back on
 * OK, so Enter and Esc act on the dialog rather than on a link.
 */
#include "Unit2.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QUrl>

#include "Catalog.h"
#include "Launching.h"
#include "Pictures.h"
#include "WindowLook.h"

namespace {

// The label is owned by `parent` and keeps exactly the given geometry, since nothing lays it out
// later.
QLabel* NewLabel(const QString& objectName, const QString& text, const QRect& geometry, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(objectName);
  label->setGeometry(geometry);
  return label;
}

// Top-left alignment keeps the picture's own top-left corner at the widget's corner, so a picture
// larger than its geometry is cut on the right and bottom.
TImage* NewImage(const QString& objectName, const QPixmap& picture, const QRect& geometry, QWidget* parent) {
  auto* image = new TImage(parent);
  image->setObjectName(objectName);
  image->setPixmap(picture);
  image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  image->setGeometry(geometry);
  return image;
}

// Only the visible text is HTML-escaped; the address goes in as it is. For example, Link(a, "A &
// B") gives <a href="a">A &amp; B</a>.
QString Link(const char* address, const QString& text) {
  return QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(address), text.toHtmlEscaped());
}

}  // namespace

// The window flags give a title bar with only a close button. ImageList1 is built here in the
// initializer list, before Button1 takes image 0 from it.
TForm2::TForm2(TUrlOpener& urlOpener, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FUrlOpener(urlOpener),
      ImageList1(AboutImageList()) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Collection of Delphi examples and applications - Quabro"));
  // Minimum and maximum size become equal, so the user cannot resize the dialog.
  setFixedSize(382, 296);
  setFont(WindowFont());

  // The banner is 1134 wide in a 382-wide dialog, so only its left part shows.
  Image1 = NewImage(QStringLiteral("Image1"), BannerPicture(), QRect(0, 0, 1134, 45), this);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  // The panel runs from x -3 to 384, past both sides of the 382-wide dialog, so no side edge of it
  // shows. Its top at 42 covers the banner's bottom three rows (the banner spans y 0 to 44),
  // because the panel is created later and lies above it.
  Panel1->setGeometry(-3, 42, 388, 159);
  // Without auto-fill, the white Window colour set below would not be painted.
  Panel1->setAutoFillBackground(true);
  QPalette white = Panel1->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel1->setPalette(white);

  // Positions inside the panel are the panel's own pixels.
  Image2 = NewImage(QStringLiteral("Image2"), ProductIcon(), QRect(53, 48, 16, 16), Panel1);
  // Its size in the window description is its text's own size: it follows the text.
  Label1 = NewLabel(QStringLiteral("Label1"), QStringLiteral("Quabro Collection of Delphi examples and applications."),
                    QRect(75, 50, 259, 13), Panel1);
  WidenToText(*Label1);
  Image3 = NewImage(QStringLiteral("Image3"), OrderIcon(), QRect(53, 70, 16, 16), Panel1);
  LinkLabel1 = NewLabel(QStringLiteral("LinkLabel1"), Link(kCollectionOrderPage, QStringLiteral("Buy the Collection")),
                        QRect(75, 71, 90, 17), Panel1);
  Image4 = NewImage(QStringLiteral("Image4"), VersionIcon(), QRect(53, 92, 16, 16), Panel1);
  Label2 = NewLabel(QStringLiteral("Label2"), QStringLiteral("version 2.9"), QRect(75, 94, 84, 13), Panel1);

  const QFont small = WindowFont(9);
  QPalette gray = palette();
  gray.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  // This label is the dialog's child, not the panel's. It sits at y 207, below the panel's bottom
  // edge at 42 + 159 = 201.
  Label3 = NewLabel(QStringLiteral("Label3"),
                    QStringLiteral("Copyright \u00a9 2026 Quabro. All rights reserved. Delphi and FireMonkey are "
                                   "trademarks of Embarcadero Technologies, Inc. OpenGL is a trademark of Hewlett "
                                   "Packard Enterprise. FastReport is a trademark of Fast Reports Inc."),
                    QRect(11, 207, 361, 33), this);
  // Word wrap with top alignment lets the long notice break over lines inside its 361 × 33 box.
  Label3->setWordWrap(true);
  Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label3->setFont(small);
  Label3->setPalette(gray);
  LinkLabel2 =
      NewLabel(QStringLiteral("LinkLabel2"),
               QStringLiteral("Icons from the %1 (public domain)").arg(Link(kIconSetPage, QLatin1String(kIconSetName))),
               QRect(11, 241, 245, 15), this);
  LinkLabel2->setFont(small);
  LinkLabel2->setPalette(gray);

  // Rich text makes the anchor clickable. Turning off openExternalLinks makes QLabel emit
  // linkActivated with the href, so every link goes through FUrlOpener. Both labels share one
  // slot, which opens whichever address was activated.
  for (QLabel* link : {LinkLabel1, LinkLabel2}) {
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setOpenExternalLinks(false);
    connect(link, &QLabel::linkActivated, this, &TForm2::LinkLabel1LinkClick);
  }

  Button1 = new TImageButton(QStringLiteral("OK"), ImageList1, 0, this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(155, 262, 72, 28);
  Button1->SetImageMarginLeft(4);
  // As the default button, OK is pressed by Enter; accept() hides the dialog and ends a running
  // exec().
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The dialog is centred once, using its fixed size. For example, an available area of 1920 ×
    // 1040 at (0, 0) has its centre at (959, 519); minus the dialog's centre (190, 147), the
    // dialog moves to (769, 372). Without a primary screen, the window system chooses the place.
    move(screen->availableGeometry().center() - rect().center());
  }
}

// Runs after the base class has shown the dialog, on every showing. A focus left on a link during
// the previous showing is therefore not carried over.
void TForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

// Activation can come back from another window, such as a browser opened by a link. The base class
// handles the event first, and focus then returns to OK.
void TForm2::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TForm2::FormActivate() { FocusOk(); }

void TForm2::FocusOk() {
  // Not ActiveWindowFocusReason: a link label that loses the focus for that
  // reason keeps its focus rectangle and shows it again next time.
  Button1->setFocus(Qt::OtherFocusReason);
}

// The address is the href of the activated anchor, from either link label.
void TForm2::LinkLabel1LinkClick(const QString& link) {
  FUrlOpener.Open(QUrl(link));
  // The link has done its work; Enter closes the dialog again instead of
  // opening the page a second time.
  FocusOk();
}
