// Plugsift: the plug-in scan worker. ToneBench starts one per batch of
// folders with --stdin; by hand it runs with --dir. The command line, the
// lines on standard input and output and the result file are described in
// README.md beside this file.
#include "DirectoryScanSession.h"
#include "FolderInput.h"
#include "LaunchConfig.h"
#include "ParentWatch.h"
#include "PlugsiftLog.h"
#include "ScanHostWindow.h"
#include "StdinReader.h"
#include "StdinStopMonitor.h"

#include "outside/plugbay.h"

#include <QApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// The worker's only window is off-screen, so it needs no display: without
// one, and unless a platform was chosen, Qt's off-screen platform stands in
// instead of ending the process on a missing display.
void chooseWindowPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// There is no Dock or menu bar here for a background worker to stay out of.
void makeBackgroundProcess()
{
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(PlugsiftLog::outputMessage);
    // A reader of the output that went away (ToneBench ended) must not kill
    // the worker in the middle of its stop; the write just fails.
    std::signal(SIGPIPE, SIG_IGN);
    chooseWindowPlatform();

    QApplication app(argc, argv);
    makeBackgroundProcess();
    QTextStream out(stdout);

    const QStringList arguments = QCoreApplication::arguments();
    const LaunchConfig config = parseLaunchConfig(arguments);
    if (hasHelpArgument(arguments))
        return 0;

    ScanHostWindow::instance();
    initGUI();

    StdinReader input(STDIN_FILENO);
    QStringList folders;
    if (!config.stdinMode && !config.folders.isEmpty()) {
        folders = config.folders;
    } else if (!readDirectoriesFromStdin(folders, input)) {
        unInitGUI();
        return 0;
    }
    if (folders.isEmpty()) {
        out << "{\"type\":\"finished\"}\n";
        out.flush();
        unInitGUI();
        return 0;
    }

    auto* session = new DirectoryScanSession(&out, config.stdinMode, &app);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        stopScan();
        unInitGUI();
    });
    const auto queueStop = [session] {
        QMetaObject::invokeMethod(session, &DirectoryScanSession::requestStop, Qt::QueuedConnection);
    };
    // Both end before the session and the application: their destructors
    // wait for their threads.
    StdinStopMonitor stopMonitor(input, queueStop);
    stopMonitor.start();
    std::unique_ptr<ParentWatch> parentWatch;
    if (config.parentPid != 0) {
        parentWatch = std::make_unique<ParentWatch>(pid_t(config.parentPid), queueStop, [] { ::_exit(0); });
        parentWatch->start();
    }

    session->start(folders);
    return app.exec();
}
