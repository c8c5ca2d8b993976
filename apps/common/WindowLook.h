#pragma once
// What the three programs' windows share in look and feel.
#include <QFont>

class QLabel;
class QWidget;

// The font the windows are laid out for: Tahoma with a character height of
// `pixelHeight` (11 for 8 points on a 96 dpi screen, 9 for 7 points). Every
// caption was sized for Tahoma's widths, so a wider substitute cuts captions
// off. On first use it makes sure the family "Tahoma" exists in the
// application's font database: a system without Tahoma gets the
// metric-compatible Tahoma faces that the set-up installs (Debian's
// fonts-wine), which fontconfig does not list, with the line metrics of that
// desktop (13 pixels a line at 11 pixels). Needs the application object.
//
// NOTE: at 11 pixels the face comes out a few per cent wider than Tahoma on the
// original desktop, whose hinting narrows letters to whole pixels. Controls
// have room to spare for that; a label whose size was its text's own size
// follows its text instead (WidenToText), as the original's auto-sized labels
// do.
QFont WindowFont(int pixelHeight = 11);

// Widens `label` to its text when the text needs more room than the label
// has; its place and height stay as the window description gives them.
void WidenToText(QLabel& label);

// True when "Tahoma" resolves to a Tahoma face and not to a fallback.
bool HasWindowFontFace();

// Enter and Return on a focused push button inside `window` click it, as they
// do on the desktop the programs come from; Qt does so only inside dialogs.
// Covers the buttons that exist when it is called.
void LetEnterClickButtons(QWidget& window);
