/*
 * Runs the opener program as a child process for each Open call and turns any failure into a Fail
 * call. Each process is a child of FRunning, so the destructor can find the ones still running.
 * Each process deletes itself once it finishes or fails to start; the destructor disconnects and
 * kills any still running.
 */
#include "Opening.h"

#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <utility>

namespace {

// Why the opener failed, from its exit code (xdg-open's codes).
QString ExitReason(const QString& program, int exitCode) {
  // Exit codes 3 and 4 get their own wording. Any other nonzero code names the program: code 1
  // from xdg-open gives "xdg-open ended with exit code 1".
  switch (exitCode) {
    case 3:
      return QStringLiteral("no PDF viewer is set up");
    case 4:
      return QStringLiteral("the PDF viewer that is set up failed to start");
    default:
      return QStringLiteral("%1 ended with exit code %2").arg(program).arg(exitCode);
  }
}

}  // namespace

TDesktopFileOpener::TDesktopFileOpener(QString program)
    : FProgram(std::move(program)), FRunning(std::make_unique<QObject>()) {}

TDesktopFileOpener::~TDesktopFileOpener() {
  for (QProcess* process : FRunning->findChildren<QProcess*>()) {
    // Disconnecting first matters because waitForFinished can deliver finished, and that handler
    // would call Fail on an object already being destroyed.
    process->disconnect();
    process->kill();
    process->waitForFinished(1000);
  }
}

void TDesktopFileOpener::Open(const QString& fileName) {
  // As a child of FRunning the process is also deleted when FRunning is destroyed, if deleteLater
  // has not done it yet.
  auto* process = new QProcess(FRunning.get());
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  // The viewer runs with a working directory of its own, so it gets the full path.
  process->setProgram(FProgram);
  process->setArguments({QFileInfo(fileName).absoluteFilePath()});
  QObject::connect(process, &QProcess::finished, process,
                   [this, process, fileName](int exitCode, QProcess::ExitStatus status) {
                     // A crash counts as failure even though it has an exit code. Exit code 0
                     // after a normal exit reports nothing.
                     if (status != QProcess::NormalExit) {
                       Fail(fileName, QStringLiteral("%1 stopped unexpectedly").arg(FProgram));
                     } else if (exitCode != 0) {
                       Fail(fileName, ExitReason(FProgram, exitCode));
                     }
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::errorOccurred, process, [this, process, fileName](QProcess::ProcessError error) {
    // A crash emits errorOccurred and then finished, and finished reports it. Handling only
    // FailedToStart here keeps each failure reported once.
    if (error != QProcess::FailedToStart) return;
    Fail(fileName, QStringLiteral("%1 cannot be started: %2").arg(FProgram, process->errorString()));
    process->deleteLater();
  });
  process->start();
}
