// preview-leaf SNAPSHOT: opens the snapshot in the preview and draws every
// page in turn, as a user leafing through it would; prints the pages and the
// seconds taken. Run under /usr/bin/time -v for the peak memory.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "KdPreview.h"

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  if (argc != 2) {
    std::fputs("usage: preview-leaf SNAPSHOT\n", stderr);
    return 2;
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
