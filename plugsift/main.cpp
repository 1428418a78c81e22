// Plugsift: the plug-in scan worker. ToneBench starts one per batch of
// folders with --stdin; by hand it runs with --dir. The command line, the
// lines on standard input and output and the result file are described in
// README.md beside this file.
#include "DirectoryScanSession.h"
#include "FolderInput.h"
#include "LaunchConfig.h"
#include "ParentWatch.h"
#include "PlugsiftLog.h"
#include "ProtocolOutput.h"
#include "ScanHostWindow.h"
#include "StdinReader.h"
#include "StdinStopMonitor.h"

#include "outside/plugbay.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTextStream>

#include <atomic>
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
    // Before anything can print: the protocol's lines leave on a descriptor
    // of their own, and what plug-ins print lands on standard error.
    const int protocolFd = ProtocolOutput::takeStandardOutput();
    qInstallMessageHandler(PlugsiftLog::outputMessage);
    // A reader of the output that went away (ToneBench ended) must not kill
    // the worker in the middle of its stop; the write just fails.
    std::signal(SIGPIPE, SIG_IGN);
    chooseWindowPlatform();

    QApplication app(argc, argv);
    makeBackgroundProcess();
    QFile protocolFile;
    if (protocolFd >= 0)
        protocolFile.open(protocolFd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
    QTextStream out(&protocolFile);

    const QStringList arguments = QCoreApplication::arguments();
    const LaunchConfig config = parseLaunchConfig(arguments);
    if (hasHelpArgument(arguments))
        return 0;

    StdinReader input(STDIN_FILENO);
    // Watched from before the folders are read: a parent that dies before it
    // has sent them all must not leave the worker waiting on a pipe that
    // another process may still hold open.
    std::atomic<bool> parentGone {false};
    QPointer<DirectoryScanSession> session;
    std::unique_ptr<ParentWatch> parentWatch;
    if (config.parentPid != 0) {
        const auto onParentGone = [&parentGone, &input, &app, &session] {
            parentGone.store(true);
            // Ends a folder reading that waits for more input.
            input.wake();
            QMetaObject::invokeMethod(
                &app,
                [&session] {
                    if (session)
                        session->requestStop();
                },
                Qt::QueuedConnection);
        };
        parentWatch = std::make_unique<ParentWatch>(pid_t(config.parentPid), onParentGone, [] { ::_exit(0); });
        parentWatch->start();
    }

    ScanHostWindow::instance();
    initGUI();

    QStringList folders;
    if (!config.stdinMode && !config.folders.isEmpty()) {
        folders = config.folders;
    } else if (!readDirectoriesFromStdin(folders, input) || parentGone.load()) {
        unInitGUI();
        return 0;
    }
    if (folders.isEmpty()) {
        out << "{\"type\":\"finished\"}\n";
        out.flush();
        unInitGUI();
        return 0;
    }

    session = new DirectoryScanSession(&out, config.stdinMode, &app);
    session->setSkippedFiles(config.skippedFiles);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        stopScan();
        unInitGUI();
    });
    DirectoryScanSession* const running = session.data();
    // Ends before the session and the application: its destructor waits for
    // its thread.
    StdinStopMonitor stopMonitor(input, [running] {
        QMetaObject::invokeMethod(running, &DirectoryScanSession::requestStop, Qt::QueuedConnection);
    });
    stopMonitor.start();

    session->start(folders);
    return app.exec();
}
