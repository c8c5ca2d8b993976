/*
 * Builds the About dialog from fixed pixel positions and puts six of its controls on a white panel
 * below the banner. The two link labels do not open their pages themselves: a clicked link reaches
 * LinkClick, which hands the address to the URL opener. Each time the dialog is shown or becomes
 * the active window again, the focus returns to the OK button, so Enter closes it. The OK button
 * draws its picture from FImages, a member of the dialog that the button keeps a reference to.
 */
#include "AboutDialog.h"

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

// The label belongs to `parent` through Qt's parent ownership; `geometry` is in the parent's
// pixels.
QLabel* NewLabel(const QString& objectName, const QString& text, const QRect& geometry, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(objectName);
  label->setGeometry(geometry);
  return label;
}

// Top-left alignment keeps a picture smaller than its rectangle in the corner; a QLabel otherwise
// centres its contents vertically.
TImage* NewImage(const QString& objectName, const QPixmap& picture, const QRect& geometry, QWidget* parent) {
  auto* image = new TImage(parent);
  image->setObjectName(objectName);
  image->setPixmap(picture);
  image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  image->setGeometry(geometry);
  return image;
}

// Only the text is HTML-escaped, so an "&" or "<" in a caption shows as written; the address goes
// into the attribute unchanged.
QString Link(const char* address, const QString& text) {
  return QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(address), text.toHtmlEscaped());
}

}  // namespace

TAboutDialog::TAboutDialog(TUrlOpener& urlOpener, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FUrlOpener(urlOpener),
      FImages(AboutImageList()) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Collection of Delphi examples and applications - Quabro"));
  // The controls are placed at absolute positions with no layout, so the size is fixed.
  setFixedSize(382, 296);
  setFont(WindowFont());

  // The banner is wider than the dialog, which shows only its first 382 pixels.
  Banner = NewImage(QStringLiteral("Image1"), BannerPicture(), QRect(0, 0, 1134, 45), this);

  Panel = new QFrame(this);
  Panel->setObjectName(QStringLiteral("Panel1"));
  // The panel runs from x = −3 to 385 in a window 382 wide, so its side edges are out of view. Its
  // top at 42 covers the banner's last three rows, because a later sibling is drawn above an
  // earlier one.
  Panel->setGeometry(-3, 42, 388, 159);
  // Without autoFillBackground the white Window colour of the palette would never be painted.
  Panel->setAutoFillBackground(true);
  QPalette white = Panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel->setPalette(white);

  // Positions inside the panel are the panel's own pixels.
  ProductImage = NewImage(QStringLiteral("Image2"), ProductIcon(), QRect(53, 48, 16, 16), Panel);
  // Its size in the window description is its text's own size: it follows the text.
  NameLabel =
      NewLabel(QStringLiteral("Label1"), QStringLiteral("Quabro Collection of Delphi examples and applications."),
               QRect(75, 50, 259, 13), Panel);
  WidenToText(*NameLabel);
  OrderImage = NewImage(QStringLiteral("Image3"), OrderIcon(), QRect(53, 70, 16, 16), Panel);
  OrderLink = NewLabel(QStringLiteral("LinkLabel1"), Link(kCollectionOrderPage, QStringLiteral("Buy the Collection")),
                       QRect(75, 71, 90, 17), Panel);
  VersionImage = NewImage(QStringLiteral("Image4"), VersionIcon(), QRect(53, 92, 16, 16), Panel);
  VersionLabel = NewLabel(QStringLiteral("Label2"), QStringLiteral("version 2.9"), QRect(75, 94, 84, 13), Panel);

  // 9 pixels is the 7-point size of the window font.
  const QFont small = WindowFont(9);
  QPalette gray = palette();
  gray.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  NoticeLabel = NewLabel(QStringLiteral("Label3"),
                         QStringLiteral("Copyright \u00a9 2026 Quabro. All rights reserved. Delphi and FireMonkey are "
                                        "trademarks of Embarcadero Technologies, Inc. OpenGL is a trademark of Hewlett "
                                        "Packard Enterprise. FastReport is a trademark of Fast Reports Inc."),
                         QRect(11, 207, 361, 33), this);
  NoticeLabel->setWordWrap(true);
  // Top alignment starts the wrapped notice at the label's top instead of centring its lines
  // vertically.
  NoticeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  NoticeLabel->setFont(small);
  NoticeLabel->setPalette(gray);
  CreditLink =
      NewLabel(QStringLiteral("LinkLabel2"),
               QStringLiteral("Icons from the %1 (public domain)").arg(Link(kIconSetPage, QLatin1String(kIconSetName))),
               QRect(11, 241, 245, 15), this);
  CreditLink->setFont(small);
  CreditLink->setPalette(gray);

  // RichText makes the markup count as a link. TextBrowserInteraction lets mouse and keyboard
  // activate it. Turning external links off sends linkActivated to LinkClick, so the URL opener
  // reports any failure.
  for (QLabel* link : {OrderLink, CreditLink}) {
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setOpenExternalLinks(false);
    connect(link, &QLabel::linkActivated, this, &TAboutDialog::LinkClick);
  }

  // Picture 0 stands 4 pixels from the left edge and the caption is centred in the rest. Default
  // makes Enter press the button.
  OkButton = new TImageButton(QStringLiteral("OK"), FImages, 0, this);
  OkButton->setObjectName(QStringLiteral("Button1"));
  OkButton->setGeometry(155, 262, 72, 28);
  OkButton->SetImageMarginLeft(4);
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);

  // primaryScreen() can be null when no screen is present; the dialog then keeps its default
  // position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

// The dialog is kept between showings, so every new showing needs the focus set again.
void TAboutDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

// This runs when the user comes back to the dialog from another window, for example the browser a
// link opened.
void TAboutDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TAboutDialog::FormActivate() { FocusOk(); }

void TAboutDialog::FocusOk() {
  // Not ActiveWindowFocusReason: a link label that loses the focus for that
  // reason keeps its focus rectangle and shows it again next time.
  OkButton->setFocus(Qt::OtherFocusReason);
}

void TAboutDialog::LinkClick(const QString& link) {
  FUrlOpener.Open(QUrl(link));
  // The link has done its work; Enter closes the dialog again instead of
  // opening the page a second time.
  FocusOk();
}
