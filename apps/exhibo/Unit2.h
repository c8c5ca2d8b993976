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
class TForm2 : public QDialog {
  Q_OBJECT

 public:
  // `urlOpener` must outlive the dialog.
  explicit TForm2(TUrlOpener& urlOpener, QWidget* parent = nullptr);

  TImage* Image1;         // banner
  QFrame* Panel1;         // white area holding the next six controls
  TImage* Image2;         // product icon
  QLabel* Label1;         // collection name
  TImage* Image3;         // order icon
  QLabel* LinkLabel1;     // "Buy the Collection"
  TImage* Image4;         // version icon
  QLabel* Label2;         // version
  QLabel* Label3;         // copyright and trademark notices
  QLabel* LinkLabel2;     // icon set credit
  TImageButton* Button1;  // OK

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FormActivate();
  void FocusOk();
  void LinkLabel1LinkClick(const QString& link);

  TUrlOpener& FUrlOpener;
  TImageList ImageList1;
};
