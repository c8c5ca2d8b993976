#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

#include "Controls.h"

// The launcher's pictures. Icons come from the Tango Icon Library (public
// domain), compiled into the program so that they do not depend on the
// desktop's icon theme; the banner, the order icon, the group brackets and the
// OK tick are drawn here. Every function needs a QGuiApplication.

// The name of the icon set, as credited in the About dialog.
extern const char* const kIconSetName;

// The main window's image list: 40 pictures of 16 × 16 pixels.
TImageList LauncherImageList();
// The About dialog's image list: the tick of its OK button.
TImageList AboutImageList();

QPixmap BannerPicture();             // 1134 × 45
QPixmap OrderIcon();                 // 16 × 16, a shopping cart
QPixmap BracketPicture(QSize size);  // a bracket along the left edge of a group of entries
QPixmap ProductIcon();               // 16 × 16
QPixmap VersionIcon();               // 16 × 16
