#include "RadioGroup.h"

#include <qdrawutil.h>

#include <QPainter>
#include <QStyle>

namespace {

constexpr int kCaptionLeft = 8;     // pixels from the group's left edge
constexpr int kCaptionPadding = 2;  // background kept clear of the line on each side

}  // namespace

QRect TRadioGroup::FrameRect() const { return rect().adjusted(0, fontMetrics().height() / 2, 0, 0); }

void TRadioGroup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An etched line, as the platform draws the frame of a group.
  qDrawShadeRect(&painter, FrameRect(), palette(), true, 1);
  if (title().isEmpty()) return;
  const QRect caption(kCaptionLeft, 0, fontMetrics().horizontalAdvance(title()) + 2 * kCaptionPadding,
                      fontMetrics().height());
  painter.fillRect(caption, palette().window());
  style()->drawItemText(&painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), title(),
                        QPalette::WindowText);
}
