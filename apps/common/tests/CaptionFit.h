#pragma once
// Measures the captions of a window's controls with each control's own font
// against the room its style gives the caption, in pixels, so that a test can
// tell a caption that shows whole from one that is cut off or touches the
// control's frame.
#include <QSize>
#include <QString>
#include <ostream>
#include <vector>

class QWidget;

struct TCaptionFit {
  QString Name;     // the control's object name
  QString Caption;  // as the control shows it (markup removed)
  QSize Needed;     // what the caption takes
  QSize Room;       // what the control lays the caption out in
  bool Fits() const { return Needed.width() <= Room.width() && Needed.height() <= Room.height(); }
};

std::ostream& operator<<(std::ostream& os, const TCaptionFit& fit);

// Every push button, check box, radio button, group box and label inside
// `window` that shows a caption, visible or not. Edits and memos scroll their
// text and are not measured.
std::vector<TCaptionFit> CaptionFits(const QWidget& window);
