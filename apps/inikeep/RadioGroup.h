#pragma once
// A group box drawn as the platform's radio group is: the caption sits on the
// frame's top line instead of above the frame, so the frame begins half a
// line from the top and the items, placed for that frame, have as much room
// above the first as below the last.
#include <QGroupBox>

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit TRadioGroup(QWidget* parent = nullptr) : QGroupBox(parent) {}

  // The frame's outer rectangle, in the group's own pixels.
  QRect FrameRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
