/*
 * Implements the launcher's small widgets. TImageButton keeps a reference to its image list: it
 * takes its icon from the list at construction, and once a left margin is set it paints that
 * picture itself. TStatusBar stores only panel widths. It computes each panel's rectangle from
 * them and leaves the panel contents to its OnDrawPanel handler.
 */
#include "Controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <stdexcept>
#include <string>
#include <utility>

TImageList::TImageList(int width, int height, std::vector<QPixmap> images)
    : FWidth(width), FHeight(height), FImages(std::move(images)) {}

const QPixmap& TImageList::Image(int index) const {
  // The check runs before the vector is indexed, and the message names the bad index.
  if (index < 0 || index >= Count()) throw std::out_of_range("image list index " + std::to_string(index));
  return FImages[static_cast<std::size_t>(index)];
}

void TImageList::Draw(QPainter& painter, int x, int y, int index) const { painter.drawPixmap(x, y, Image(index)); }

TImage::TImage(QWidget* parent) : QLabel(parent) {}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  // Like a button, the click counts only when the mouse is released over the picture.
  if (OnClick && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    OnClick(*this);
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

TImageButton::TImageButton(const QString& caption, const TImageList& images, int imageIndex, QWidget* parent)
    : QPushButton(caption, parent), FImages(images), FImageIndex(imageIndex) {
  // Image throws for an index outside the list, so a wrong index fails while the button is being
  // built.
  setIcon(QIcon(images.Image(imageIndex)));
  setIconSize(QSize(images.Width(), images.Height()));
}

void TImageButton::SetImageMarginLeft(int margin) {
  FImageMarginLeft = margin;
  update();
}

void TImageButton::paintEvent(QPaintEvent* event) {
  // A negative margin keeps Qt's normal drawing, with icon and caption centred together.
  if (FImageMarginLeft < 0) {
    QPushButton::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Text and icon are cleared so that the style draws only the bevel and focus frame; picture and
  // caption are drawn by hand below.
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButton, option);

  const int imageX = FImageMarginLeft;
  // The picture is centred vertically: a 28-pixel button and a 16-pixel picture give y = 6.
  const int imageY = (height() - FImages.Height()) / 2;
  painter.drawPixmap(imageX, imageY, FImages.Image(FImageIndex));
  // The caption is centred between the picture's right edge and the button's right edge. On a
  // 72-wide button with margin 4, that space starts at x = 4 + Width().
  const QRect textRect(imageX + FImages.Width(), 0, width() - imageX - FImages.Width(), height());
  painter.drawItemText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), text(),
                       QPalette::ButtonText);
}

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {}

void TStatusBar::AddPanel(int width) {
  FPanelWidths.push_back(width);
  update();
}

QRect TStatusBar::PanelRect(int index) const {
  constexpr int kTopBorder = 2;
  constexpr int kGap = 2;
  int left = 0;
  // A panel starts where the previous ones' widths end. With two 90-pixel panels, panel 1 starts
  // at x = 90, is 88 wide and is 17 high under the 2-pixel border of a 19-pixel bar.
  for (int i = 0; i < index; ++i) left += FPanelWidths[static_cast<std::size_t>(i)];
  return QRect(left, kTopBorder, FPanelWidths[static_cast<std::size_t>(index)] - kGap, height() - kTopBorder);
}

void TStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, 0, width() - 1, 0);
  for (int i = 0; i < PanelCount(); ++i) {
    const QRect panel = PanelRect(i);
    // The separator sits in the first gap column: panel 0 spans x 0–87, so its line is at x = 88.
    painter.drawLine(panel.right() + 1, panel.top(), panel.right() + 1, panel.bottom());
  }
  // The handler runs after every line is drawn, so a panel's contents can cover a separator but
  // never the reverse.
  for (int i = 0; i < PanelCount(); ++i) {
    if (OnDrawPanel) OnDrawPanel(painter, i, PanelRect(i));
  }
}
