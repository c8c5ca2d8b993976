// Saves a picture of the whole primary screen after a delay; used by
// scripts/screenshot-exhibo to photograph the launcher on a virtual display.
//   exhibo_grab OUT.png [DELAY_MS]

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
  QGuiApplication application(argc, argv);
  const QStringList arguments = QGuiApplication::arguments();
  if (arguments.size() < 2) {
    std::fprintf(stderr, "usage: exhibo_grab OUT.png [DELAY_MS]\n");
    return 2;
  }
  const int delay = arguments.size() > 2 ? arguments[2].toInt() : 2000;
  QTimer::singleShot(delay, [&] {
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
    QGuiApplication::exit(picture.save(arguments[1], "PNG") ? 0 : 1);
  });
  return QGuiApplication::exec();
}
