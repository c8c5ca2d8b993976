// Inikeep: keeps the state of its window's controls in MySettings.ini beside
// the program. It reads no arguments; QApplication takes only Qt's own options.
#include <QApplication>

#include "SettingsWindow.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  TSettingsWindow form(TSettingsWindow::DefaultSettingsPath());
  form.show();
  return application.exec();
}
