#pragma once

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <vector>

// Small widgets that give the launcher's windows the controls they are laid out
// with: an image list, a clickable picture, a button that shows an image-list
// icon, and a status bar whose panels the window draws itself.

// Equally sized pictures addressed by index.
class TImageList {
 public:
  TImageList(int width, int height, std::vector<QPixmap> images);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Count() const { return static_cast<int>(FImages.size()); }
  // Throws std::out_of_range for an index outside 0 … Count() − 1.
  const QPixmap& Image(int index) const;
  // Draws picture `index` with its top-left corner at (x, y), in pixels.
  void Draw(QPainter& painter, int x, int y, int index) const;

 private:
  int FWidth;
  int FHeight;
  std::vector<QPixmap> FImages;
};

// A picture; when it has an OnClick handler it acts as a link with a hand cursor.
class TImage : public QLabel {
  Q_OBJECT

 public:
  explicit TImage(QWidget* parent);

  std::function<void(TImage&)> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// A push button showing one picture of an image list beside its caption.
class TImageButton : public QPushButton {
  Q_OBJECT

 public:
  // `images` must outlive the button.
  TImageButton(const QString& caption, const TImageList& images, int imageIndex, QWidget* parent);

  int ImageIndex() const { return FImageIndex; }
  // With a margin the picture stands that many pixels from the left edge and
  // the caption is centred in the rest of the button; without one (−1, the
  // default) picture and caption are centred together.
  void SetImageMarginLeft(int margin);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TImageList& FImages;
  int FImageIndex;
  int FImageMarginLeft = -1;
};

// A status bar of fixed-width panels, each drawn by the OnDrawPanel handler.
class TStatusBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 19;

  explicit TStatusBar(QWidget* parent);

  void AddPanel(int width);
  int PanelCount() const { return static_cast<int>(FPanelWidths.size()); }
  // The area of panel `index` in the status bar's own pixels: panels follow
  // each other from the left, separated by a 2-pixel gap, below a 2-pixel
  // top border.
  QRect PanelRect(int index) const;

  // Called while painting, once per panel, after the panel's frame is drawn.
  std::function<void(QPainter& painter, int index, const QRect& rect)> OnDrawPanel;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<int> FPanelWidths;
};
