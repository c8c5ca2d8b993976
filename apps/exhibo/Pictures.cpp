#include "Pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <stdexcept>
#include <string>

#include "WindowLook.h"

const char* const kIconSetName = "Tango Icon Library";

namespace {

constexpr int kIconSize = 16;

// Tango palette colours.
const QColor kSkyBlueDark(0x20, 0x4a, 0x87);
const QColor kSkyBlue(0x34, 0x65, 0xa4);
const QColor kSkyBlueLight(0x72, 0x9f, 0xcf);
const QColor kChameleonDark(0x4e, 0x9a, 0x06);
const QColor kAluminiumDark(0x88, 0x8a, 0x85);

QPixmap TangoIcon(const char* name) {
  QPixmap pixmap(QStringLiteral(":/tango/") + QLatin1String(name) + QStringLiteral(".png"));
  // A missing resource is a build fault; fail loudly rather than show gaps.
  if (pixmap.isNull()) throw std::runtime_error(std::string("missing icon resource ") + name);
  return pixmap;
}

QPixmap TransparentPixmap(QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

QPixmap OkTick() {
  QPixmap pixmap = TransparentPixmap(QSize(kIconSize, kIconSize));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kChameleonDark, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(std::array{QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}.data(), 3);
  return pixmap;
}

}  // namespace

TImageList LauncherImageList() {
  // Index → picture; the indexes are the ones the catalog and the window use.
  // 13, 32 and 33 are spare pictures that no control shows.
  static constexpr std::array<const char*, 40> kNames = {
      "mimetypes/image-x-generic",                // 0  PNG splash screen
      "mimetypes/x-office-address-book",          // 1  database
      "actions/edit-find",                        // 2  filtering
      "actions/document-print",                   // 3  printing
      "categories/applications-office",           // 4  all in one
      "actions/document-print-preview",           // 5  print preview
      "actions/document-properties",              // 6  parameters
      "mimetypes/x-office-document",              // 7  PDF
      "actions/system-search",                    // 8  searching
      "apps/accessories-text-editor",             // 9  edits
      "categories/preferences-system",            // 10 settings
      "actions/go-down",                          // 11 download
      "actions/go-up",                            // 12 upload
      "places/folder",                            // 13
      "apps/preferences-system-windows",          // 14 status bar
      "apps/accessories-calculator",              // 15 calculated fields
      "mimetypes/x-office-spreadsheet",           // 16 invoices
      "mimetypes/x-office-calendar",              // 17 scheduled task
      "apps/preferences-desktop-theme",           // 18 transparent form
      "apps/preferences-desktop-remote-desktop",  // 19 remote desktop
      "categories/applications-graphics",         // 20 Firemonkey
      "status/dialog-warning",                    // 21 dialogs
      "devices/video-display",                    // 22 OpenGL
      "categories/applications-development",      // 23 components
      "apps/help-browser",                        // 24 About
      "mimetypes/text-x-script",                  // 25 Source
      nullptr,                                    // 26 Order: the cart
      "actions/system-log-out",                   // 27 Exit
      "categories/applications-system",           // 28 objects
      "devices/network-wired",                    // 29 Indy
      "apps/utilities-system-monitor",            // 30 threads
      "mimetypes/application-x-executable",       // 31 DLL
      "places/folder-remote",                     // 32
      "places/network-workgroup",                 // 33
      nullptr,                                    // 34 Order now: the cart
      "apps/internet-web-browser",                // 35 Visit us
      "actions/view-refresh",                     // 36 currency converter
      "mimetypes/x-office-presentation",          // 37 FastReport
      "actions/format-justify-fill",              // 38 list view
      "actions/format-indent-more",               // 39 generic list
  };
  std::vector<QPixmap> images;
  images.reserve(kNames.size());
  for (const char* name : kNames) images.push_back(name ? TangoIcon(name) : OrderIcon());
  return TImageList(kIconSize, kIconSize, std::move(images));
}

TImageList AboutImageList() { return TImageList(kIconSize, kIconSize, {OkTick()}); }

QPixmap BannerPicture() {
  QPixmap pixmap(1134, 45);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  QLinearGradient gradient(0, 0, pixmap.width(), 0);
  gradient.setColorAt(0, kSkyBlueDark);
  gradient.setColorAt(0.6, kSkyBlue);
  gradient.setColorAt(1, kSkyBlueLight);
  painter.fillRect(pixmap.rect(), gradient);

  // A rounded "Q" mark, then the name on two lines; both fit into the first
  // 380 pixels, which is all the About dialog shows of the banner.
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(10, 7, 31, 31), 6, 6);
  QFont mark(QStringLiteral("DejaVu Sans"));
  mark.setPixelSize(24);
  mark.setBold(true);
  painter.setFont(mark);
  painter.setPen(kSkyBlueDark);
  painter.drawText(QRectF(10, 7, 31, 31), Qt::AlignCenter, QStringLiteral("Q"));

  QFont name = WindowFont(18);
  name.setBold(true);
  painter.setFont(name);
  painter.setPen(Qt::white);
  painter.drawText(QPointF(50, 22), QStringLiteral("Quabro"));
  name.setPixelSize(12);
  name.setBold(false);
  painter.setFont(name);
  painter.drawText(QPointF(50, 37), QStringLiteral("Collection of Delphi examples and applications"));
  return pixmap;
}

QPixmap OrderIcon() {
  QPixmap pixmap = TransparentPixmap(QSize(kIconSize, kIconSize));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kSkyBlueDark, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(std::array{QPointF(0.8, 2.5), QPointF(3, 2.5), QPointF(5, 11.5), QPointF(13.5, 11.5)}.data(), 4);
  painter.setBrush(kSkyBlueLight);
  painter.drawPolygon(std::array{QPointF(3.6, 4.5), QPointF(15, 4.5), QPointF(13.4, 9.5), QPointF(4.6, 9.5)}.data(), 4);
  painter.setBrush(kSkyBlueDark);
  painter.drawEllipse(QPointF(6, 14), 1.4, 1.4);
  painter.drawEllipse(QPointF(12.5, 14), 1.4, 1.4);
  return pixmap;
}

QPixmap BracketPicture(QSize size) {
  // The vertical runs under the centre of the group's order icon, which sits
  // at the right end of the picture; the ends turn right towards the buttons.
  QPixmap pixmap = TransparentPixmap(size);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kAluminiumDark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const qreal x = size.width() - kIconSize / 2.0;
  const qreal right = size.width() - 1.0;
  const qreal top = 1.5;
  const qreal bottom = size.height() - 1.5;
  QPainterPath path;
  path.moveTo(right, top);
  path.quadTo(x, top, x, top + 5);
  path.lineTo(x, bottom - 5);
  path.quadTo(x, bottom, right, bottom);
  painter.drawPath(path);
  return pixmap;
}

QPixmap ProductIcon() { return TangoIcon("mimetypes/package-x-generic"); }

QPixmap VersionIcon() { return TangoIcon("status/dialog-information"); }
