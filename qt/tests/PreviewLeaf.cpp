// preview-leaf SNAPSHOT: opens the snapshot in the preview and draws every
// page in turn, as a user leafing through it would; prints the pages and the
// seconds taken. Run under /usr/bin/time -v for the peak memory.
// preview-leaf SNAPSHOT PREFIX WORD: photographs the shown dialog instead:
// PREFIX-page1.png, -page2.png, -zoom200.png and -find.png (WORD marked).
// preview-leaf --record PAGES: previews a report of PAGES pages while it is
// recorded; prints when its first page was on screen and when it ended.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>

#include "KdFiler.h"
#include "KdPreview.h"

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  if (argc == 3 && QString(argv[1]) == "--record") {
    const int Pages = QString(argv[2]).toInt();
    TZvSNPWriter Writer;
    Writer.SetOnPrint([&Writer, Pages](TObject*) {
      Writer.SetFont(u"Arial", 10);
      for (int Page = 1; Page <= Pages; ++Page) {
        if (Page > 1) Writer.NewPage();
        for (int Line = 0; Line < 40; ++Line)
          Writer.PrintXY(1.0, 1.0 + Line * 0.2,
                         u"Ledger entry " + IntToStr(Page * 40 + Line) + u", posted and balanced.");
      }
    });
    QElapsedTimer Timer;
    Timer.start();
    TKDPreviewDialog Dialog;
    Dialog.show();
    Dialog.RunReport(Writer);
    double First = -1;
    while (Dialog.Recording()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (First < 0 && !Dialog.Preview()->PageImage(1).isNull()) First = Timer.elapsed() / 1000.0;
    }
    std::printf("%d pages: first page on screen after %.2f s, report ended after %.2f s\n",
                Dialog.Preview()->PageCount(), First, Timer.elapsed() / 1000.0);
    return 0;
  }
  if (argc != 2 && argc != 4) {
    std::fputs("usage: preview-leaf SNAPSHOT [PREFIX WORD]\n", stderr);
    return 2;
  }
  if (argc == 4) {
    TKDPreviewDialog Dialog;
    Dialog.resize(1000, 740);
    Dialog.OpenSnapshot(QString::fromLocal8Bit(argv[1]));
    Dialog.show();
    const QString Prefix = QString::fromLocal8Bit(argv[2]);
    const auto Shot = [&](const char* Name) {
      QTest::qWait(300);
      Dialog.grab().save(Prefix + "-" + Name + ".png");
    };
    Shot("page1");
    Dialog.Preview()->GoToPage(2);
    Shot("page2");
    Dialog.findChild<QComboBox*>("zoomBox")->setCurrentIndex(8);  // 200 %
    Shot("zoom200");
    Dialog.findChild<QComboBox*>("zoomBox")->setCurrentIndex(4);  // 75 %
    Dialog.Preview()->FindText(QString::fromLocal8Bit(argv[3]));
    Shot("find");
    return 0;
  }
  QElapsedTimer Timer;
  Timer.start();
  TKDPreviewDialog Dialog;
  Dialog.Preview()->SetZoom(TKDPreviewWidget::zmPercent, 100);
  Dialog.OpenSnapshot(QString::fromLocal8Bit(argv[1]));
  const double Opened = Timer.elapsed() / 1000.0;
  TKDPreviewWidget& View = *Dialog.Preview();
  for (int Page = 1; Page <= View.PageCount(); ++Page) {
    View.GoToPage(Page);
    View.PageImage(Page);
  }
  std::printf("%d pages, opened in %.2f s, all drawn in %.2f s\n", View.PageCount(), Opened, Timer.elapsed() / 1000.0);
  return 0;
}
