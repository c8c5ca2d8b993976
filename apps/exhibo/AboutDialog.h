#pragma once

#include <QDialog>

#include "Controls.h"

class QFrame;
class QLabel;
class TUrlOpener;

// The launcher's About dialog: the collection's name and version, its legal
// notices, a link to the collection's order page and a credit for the icon
// set. It is created hidden, shown modally on demand and kept for the next
// showing; OK, Esc and Enter close it.
class TAboutDialog : public QDialog {
  Q_OBJECT

 public:
  // `urlOpener` must outlive the dialog.
  explicit TAboutDialog(TUrlOpener& urlOpener, QWidget* parent = nullptr);

  TImage* Banner;          // banner
  QFrame* Panel;           // white area holding the next six controls
  TImage* ProductImage;    // product icon
  QLabel* NameLabel;       // collection name
  TImage* OrderImage;      // order icon
  QLabel* OrderLink;       // "Buy the Collection"
  TImage* VersionImage;    // version icon
  QLabel* VersionLabel;    // version
  QLabel* NoticeLabel;     // copyright and trademark notices
  QLabel* CreditLink;      // icon set credit
  TImageButton* OkButton;  // OK

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FormActivate();
  void FocusOk();
  void LinkClick(const QString& link);

  TUrlOpener& FUrlOpener;
  TImageList FImages;
};
