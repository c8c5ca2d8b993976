/*
 * Implements the two ways out of the process and the desktop fit helper. TProcessStarter checks
 * the file before starting it detached, so its failures reach Fail at once. TDesktopUrlOpener
 * starts one opener process per address, parented to FRunning so that the destructor can find
 * those still running. Their failures arrive later, from the finished or errorOccurred signal
 * handled in the event loop. FitToDesktop compares the window's size with the free desktop area
 * and wraps the window in a scroll area only when it does not fit.
 */
#include "Launching.h"

#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QScrollArea>
#include <utility>

void TProcessStarter::Start(const QString& program, const QString& workingDirectory) {
  const QFileInfo file(program);
  // Existence is checked first, so a missing file gets the "not installed" reason and not the
  // "cannot be run" one.
  if (!file.exists()) {
    Fail(program, QStringLiteral("it is not installed (%1 is missing)").arg(program));
    return;
  }
  // Rejects directories and files without execute permission before QProcess is asked.
  if (!file.isFile() || !file.isExecutable()) {
    Fail(program, QStringLiteral("%1 is not a program that can be run").arg(program));
    return;
  }
  // The program is executed directly, so a launcher folder with spaces or shell
  // characters in its path is one file name and never a command line.
  if (!QProcess::startDetached(program, {}, workingDirectory)) Fail(program, QStringLiteral("it could not be started"));
}

TDesktopUrlOpener::TDesktopUrlOpener(QString program)
    : FProgram(std::move(program)), FRunning(std::make_unique<QObject>()) {}

TDesktopUrlOpener::~TDesktopUrlOpener() {
  // Disconnecting first keeps the finished handler, which captures this, from running while the
  // object is being destroyed. Each process gets up to 1000 ms; it is then deleted along with
  // FRunning.
  for (QProcess* process : FRunning->findChildren<QProcess*>()) {
    process->disconnect();
    process->kill();
    process->waitForFinished(1000);
  }
}

void TDesktopUrlOpener::Open(const QUrl& url) {
  const QString address = url.toString();
  // The process lives until one of the handlers below calls deleteLater, or until the opener is
  // destroyed.
  auto* process = new QProcess(FRunning.get());
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  // With no input and forwarded output, the opener cannot wait on the terminal, and what it prints
  // goes to the launcher's own output.
  process->setStandardInputFile(QProcess::nullDevice());
  process->setProgram(FProgram);
  process->setArguments({address});
  // Exit code 0 is success and reports nothing; the process is deleted in every case.
  QObject::connect(process, &QProcess::finished, process,
                   [this, process, address](int exitCode, QProcess::ExitStatus status) {
                     // xdg-open: 3 no program for the address, 4 it failed.
                     if (status != QProcess::NormalExit)
                       Fail(address, QStringLiteral("%1 stopped unexpectedly").arg(FProgram));
                     else if (exitCode == 3)
                       Fail(address, QStringLiteral("no web browser is set up"));
                     else if (exitCode == 4)
                       Fail(address, QStringLiteral("the web browser that is set up failed to start"));
                     else if (exitCode != 0)
                       Fail(address, QStringLiteral("%1 ended with exit code %2").arg(FProgram).arg(exitCode));
                     process->deleteLater();
                   });
  // Other errors, such as a crash, are followed by finished, which reports them. Qt emits no
  // finished after FailedToStart, so only that case is reported and deleted here.
  QObject::connect(process, &QProcess::errorOccurred, process, [this, process, address](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    Fail(address, QStringLiteral("%1 cannot be started: %2").arg(FProgram, process->errorString()));
    process->deleteLater();
  });
  process->start();
}

QWidget* FitToDesktop(QWidget& window, const QRect& available) {
  // Taking the larger of the frame and client sizes covers a frame geometry that does not yet
  // include the frame. For example, 1246 × 724 on a 1280 × 720 area fails on height, so a scroll
  // area is made.
  const QSize size = window.frameGeometry().size().expandedTo(window.size());
  if (size.width() <= available.width() && size.height() <= available.height()) return &window;
  // The scroll area has no parent; setWidget reparents the window into it.
  auto* area = new QScrollArea;
  area->setWindowTitle(window.windowTitle());
  area->setWindowIcon(window.windowIcon());
  area->setWidget(&window);
  area->setGeometry(available);
  return area;
}
