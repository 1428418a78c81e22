#pragma once

#include "DirectoryScanWorkerState.h"
#include "ScanLineBuffer.h"
#include "ScanRetryPlan.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>

// The scan half of the scan folder model: scans folders on up to four
// Plugsift processes at a time, reads their control lines on standard output
// and their data lines from their result files (the protocol of
// plugsift/README.md), reports every plug-in they find and one overall
// progress, and stops or kills them on request.
//
// A plug-in that takes its worker down loses only itself: each worker names
// the file it is loading ("probing"), and when one dies in a file (or a file
// does not finish loading within probeTimeoutMs, and the worker is stopped,
// then killed), the folders it had not finished go to a fresh worker that
// leaves that file out; plug-ins already reported from them are not reported
// again (ScanRetryPlan).
//
// Every worker ended before its work is done ends through stopWorkers: asked
// to stop ("STOP" after its folders) and killed if it still runs when its
// time is up (stopKillDelayMs after a stop or a hung file, quitStopMs at the
// pool's end), or killed at once when a new session takes its place.
//
// Main thread only: every function is called there and every signal is
// emitted there (the process signals arrive there too). Log lines keep the
// prefix of the model the pool serves.
class DirectoryScanPool : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        int maxWorkers = 4;
        int stopWriteTimeoutMs = 1000; // blocking wait for one "STOP" line
        int stopKillDelayMs = 5000;    // from a stop request until the workers asked are killed
        int probeTimeoutMs = 30000;    // a plug-in file loading longer hangs its worker; 0: no limit
        int quitStopMs = 1000;         // at the pool's end: for all workers to stop on request ...
        int quitKillWaitMs = 1000;     // ... then for the killed rest to end
        QString workerProgram;         // empty: "Plugsift" in the program's own folder
    };

    explicit DirectoryScanPool(QObject* parent = nullptr);
    // Ends every worker still running, within quitStopMs + quitKillWaitMs in
    // all: each is asked to stop at once, the ones still running then are
    // killed together. Their result files are deleted.
    ~DirectoryScanPool() override;

    void setSettings(const Settings& settings) { m_settings = settings; }
    const Settings& settings() const { return m_settings; }
    QString workerPath() const;

    // Starts a session over the folders that exist; a running session is
    // ended first by killing its workers (it gets no sessionFinished). False,
    // with nothing changed, when no folder is left to scan.
    bool start(const QStringList& folders);
    // Asks every worker to stop; the session finishes when the last one ends.
    void stop();

    bool isSessionActive() const { return m_sessionActive; }
    int runningWorkers() const { return int(m_workers.size()); }

    // The number of folders each of the new workers takes: runs in order that
    // differ by at most one, the longer first (10 folders, 4 places: 3 3 2 2).
    static QList<int> batchSizes(int pendingFolders, int freePlaces);
    // A folder as the pool and the worker name it: trimmed, "/" separators.
    static QString folderKey(const QString& folder);

signals:
    void sessionStarted();
    // The mean progress of the session's folders, 0 to 1, on every change.
    void progressChanged(float progress);
    void pluginFound(const QString& vstName, const QString& vstFilePath, const QString& fileName,
                     const QString& vendor, const QString& format, int bitsType);
    // After each "sync", "finished" or "stopped" line, once the new result
    // data has been read.
    void resultDataRead();
    // Every worker of the session has ended (after all of its folders or a stop).
    void sessionFinished();
    // A plug-in file that crashed or hung its worker; the scan goes on without it.
    void pluginSkipped(const QString& filePath);

private slots:
    void onWorkerStarted();
    void onWorkerOutput();
    void onWorkerError(QProcess::ProcessError error);
    void onWorkerFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    struct Worker
    {
        QProcess* process = nullptr;
        qint64 pid = 0;
        bool started = false;
        QByteArray pendingInput; // written once the process has started
        ScanLineBuffer output;
        DirectoryScanWorkerState state;
        ScanRetryPlan plan;
        QElapsedTimer probeClock; // since the file it loads was named
    };

    // How workers end before their work is done.
    enum class Stop {
        // "STOP", then killed stopKillDelayMs later if still running; each
        // end is handled as any worker's end (a stopped session, a hung file).
        Ask,
        // Killed at once and forgotten: a new session takes their place.
        Abandon,
        // The pool's end: asked, waited for quitStopMs on this thread, the
        // rest killed and waited for quitKillWaitMs; all forgotten.
        Quit,
    };

    Worker* worker(QObject* process);
    QList<QProcess*> workerProcesses() const;
    void dispatchWorkers();
    void queueDispatch();
    void startWorker(const ScanRetryPlan& plan);
    // The one way workers end early.
    void stopWorkers(const QList<QProcess*>& processes, Stop how);
    // Writes "STOP" to a worker, or queues it after its folders when it has
    // not started yet; false when that can never be written (no event loop
    // will run to start it) or the worker is forgotten already.
    bool askToStop(QProcess* process, bool eventLoopRuns);
    // Kills those of the workers asked that the pool still serves.
    void killStaleWorkers(const QList<QPointer<QProcess>>& asked);
    // Forgets a worker killed before its end; its result file, known or not
    // yet, is deleted once it has ended (endForgotten).
    void forget(QProcess* process);
    // Deletes the result files a forgotten worker left.
    void endForgotten(QProcess* process);
    void checkProbes();
    void handleControlLine(QProcess* process, const QByteArray& line, bool quiet);
    void handleControlJson(QProcess* process, const QJsonObject& line);
    void handleDataJson(QProcess* process, const QJsonObject& line);
    void syncResultFile(QProcess* process);
    void emitPlugin(Worker* w, const QString& folder, const QJsonObject& item);
    void setFolderProgress(const QJsonObject& line, double value);
    void foldersDone(const QStringList& folders);
    void updateProgress();
    // Forgets the worker and deletes its result file.
    void dropWorker(QProcess* process);
    void finishSession();

    Settings m_settings;
    bool m_sessionActive = false;
    QStringList m_pendingFolders;
    QHash<QString, float> m_folderProgress;
    std::map<QProcess*, std::unique_ptr<Worker>> m_workers;
    QHash<QProcess*, qint64> m_killed; // forgotten workers' pids
    QTimer m_probeWatch; // runs while workers do
};
