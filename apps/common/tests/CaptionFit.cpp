#include "CaptionFit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTextDocument>

namespace {

// The styles lay out the caption and an icon beside it with this gap (Qt's
// common style and QPushButton::sizeHint use the same constant).
constexpr int kIconSpacing = 4;

QSize TextSize(const QWidget& widget, const QString& text) {
  return widget.fontMetrics().size(Qt::TextShowMnemonic, text);
}

TCaptionFit PushButtonFit(const QPushButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  option.icon = button.icon();
  option.iconSize = button.iconSize();
  if (button.isDefault()) option.features |= QStyleOptionButton::DefaultButton;
  if (button.autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  // The style centres icon and caption together inside the button's contents.
  QSize room = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).size();
  if (!option.icon.isNull()) room.rwidth() -= option.iconSize.width() + kIconSpacing;
  return {button.objectName(), button.text(), TextSize(button, button.text()), room};
}

TCaptionFit IndicatorButtonFit(const QAbstractButton& button, QStyle::SubElement contents) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  const QSize room = button.style()->subElementRect(contents, &option, &button).size();
  return {button.objectName(), button.text(), TextSize(button, button.text()), room};
}

TCaptionFit GroupBoxFit(const QGroupBox& box) {
  QStyleOptionGroupBox option;
  option.initFrom(&box);
  option.text = box.title();
  option.textAlignment = box.alignment();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  option.lineWidth = 1;
  // The style sizes the title's area to the title; it has to stay as far from
  // the right edge as it is from the left one.
  const QRect label = box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
  const QSize room(box.width() - 2 * label.left(), box.height());
  return {box.objectName(), box.title(), label.size(), room};
}

TCaptionFit LabelFit(const QLabel& label) {
  QString caption = label.text();
  if (Qt::mightBeRichText(caption) && label.textFormat() != Qt::PlainText) {
    QTextDocument document;
    document.setHtml(caption);
    caption = document.toPlainText();
  }
  // A word-wrapped label needs its height at the width it has. Otherwise the
  // width is what the label's own layout of its text needs, margins included,
  // and the height one line of the font (the layout rounds fractions of a
  // pixel up, which would ask for a pixel that no letter uses).
  const QSize needed = label.wordWrap() ? QSize(label.width(), label.heightForWidth(label.width()))
                                        : QSize(label.sizeHint().width(), label.fontMetrics().height());
  return {label.objectName(), caption, needed, label.size()};
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const TCaptionFit& fit) {
  return os << fit.Name.toStdString() << " \"" << fit.Caption.toStdString() << "\" needs " << fit.Needed.width()
            << " x " << fit.Needed.height() << " in " << fit.Room.width() << " x " << fit.Room.height();
}

std::vector<TCaptionFit> CaptionFits(const QWidget& window) {
  std::vector<TCaptionFit> fits;
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
      if (!button->text().isEmpty()) fits.push_back(PushButtonFit(*button));
    } else if (const auto* check = qobject_cast<const QCheckBox*>(widget)) {
      if (!check->text().isEmpty()) fits.push_back(IndicatorButtonFit(*check, QStyle::SE_CheckBoxContents));
    } else if (const auto* radio = qobject_cast<const QRadioButton*>(widget)) {
      if (!radio->text().isEmpty()) fits.push_back(IndicatorButtonFit(*radio, QStyle::SE_RadioButtonContents));
    } else if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
      if (!box->title().isEmpty()) fits.push_back(GroupBoxFit(*box));
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      if (!label->text().isEmpty()) fits.push_back(LabelFit(*label));
    }
  }
  return fits;
}
