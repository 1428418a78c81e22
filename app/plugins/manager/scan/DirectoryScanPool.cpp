/*
 * Scans folders for plug-ins in several worker processes and turns their JSON lines into signals.
 * start() queues the folders, dispatchWorkers() splits them over the free places, and each worker
 * gets its batch through standard input. Control lines on its output tell when to read its result
 * file; its end decides on retries, clean-up and the next dispatch. Callbacks find a worker's
 * record in m_workers, and m_killed keeps the process id of one that was let go until it has
 * ended. Slots may start or stop a scan from within a signal, so records are looked up again after
 * emitting.
 */
#include "DirectoryScanPool.h"

#include "ScanResultFolder.h"
#include "VstProtocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Accepts a JSON object alone; an array or a broken line gives false and leaves the output
// untouched.
bool parseObject(const QByteArray& line, QJsonObject* object)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *object = doc.object();
    return true;
}

float clamp01(double value)
{
    if (!(value > 0.0)) // NaN too
        return 0.0f;
    return value >= 1.0 ? 1.0f : float(value);
}

} // namespace

DirectoryScanPool::DirectoryScanPool(QObject* parent)
    : QObject(parent)
{
    // A load over its limit is noticed at the next tick, so up to about a quarter of a second
    // late. The timer is started with a worker and stops itself in checkProbes().
    m_probeWatch.setInterval(250);
    connect(&m_probeWatch, &QTimer::timeout, this, &DirectoryScanPool::checkProbes);
}

DirectoryScanPool::~DirectoryScanPool()
{
    m_probeWatch.stop();
    m_sessionActive = false;
    m_pendingFolders.clear();
    m_folderProgress.clear();
    // Every process here, also those killed by an earlier restart that have
    // not ended yet, so none outlives the pool or is destroyed running, and no
    // result file it named is left behind.
    stopWorkers(findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly), Stop::Quit);
}

QString DirectoryScanPool::workerPath() const
{
    if (!m_settings.workerProgram.isEmpty())
        return m_settings.workerProgram;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Plugsift");
}

// Gives a folder one spelling, both as key of the progress table and for matching the names a
// worker sends back. It does not make the path absolute; start() does that.
QString DirectoryScanPool::folderKey(const QString& folder)
{
    return QDir::fromNativeSeparators(folder.trimmed());
}

// Gives each worker the rounded-up share of what is left, so batches differ by one at most. 10
// folders and 4 places give 3, 3, 2, 2, from 10/4, 7/3, 4/2 and 2/1. With fewer folders than
// places each folder gets its own batch; zero or negative arguments give none.
QList<int> DirectoryScanPool::batchSizes(int pendingFolders, int freePlaces)
{
    QList<int> sizes;
    const int count = std::min(std::max(0, freePlaces), std::max(0, pendingFolders));
    int pending = pendingFolders;
    for (int i = 0; i < count; ++i) {
        const int n = std::max(1, int(std::ceil(double(pending) / double(count - i))));
        sizes << n;
        pending -= n;
    }
    return sizes;
}

// The pointer serves as a map key and is not dereferenced, so null or a process already let go
// simply gives null.
DirectoryScanPool::Worker* DirectoryScanPool::worker(QObject* process)
{
    const auto it = m_workers.find(static_cast<QProcess*>(process));
    return it == m_workers.end() ? nullptr : it->second.get();
}

// The new list is checked before anything running is touched: without one usable folder it returns
// false and a current session goes on.
bool DirectoryScanPool::start(const QStringList& folders)
{
    QStringList kept;
    for (const QString& folder : folders) {
        const QString key = folderKey(folder);
        if (key.isEmpty())
            continue;
        // The worker reads one folder per line: such a name would reach it as
        // two other folders.
        if (key.contains(QLatin1Char('\n'))) {
            qWarning() << "[ScanPathListModel] Skip scan directory with a line break in its name:" << key;
            continue;
        }
        const QFileInfo info(key);
        if (!info.exists() || !info.isDir()) {
            qWarning() << "[ScanPathListModel] Skip invalid scan directory:" << key;
            continue;
        }
        kept << folderKey(info.absoluteFilePath());
    }
    if (kept.isEmpty()) {
        qWarning() << "[ScanPathListModel] No valid directories to scan";
        return false;
    }
    // The old workers are killed and forgotten without a wait. Their late output and ends then
    // find no record and stay out of the new session.
    if (m_sessionActive || !m_workers.empty())
        stopWorkers(workerProcesses(), Stop::Abandon);

    m_sessionActive = true;
    m_pendingFolders = kept;
    m_folderProgress.clear();
    // Folders still waiting enter at 0 as well, so the average covers the whole session and not
    // just what the workers hold.
    for (const QString& folder : kept)
        m_folderProgress.insert(folder, 0.0f);
    // Comes before the dispatch, which may already report progress when the worker program is not
    // there.
    emit sessionStarted();
    dispatchWorkers();
    return true;
}

// Drops the waiting folders and asks the running workers to stop. With a worker still alive the
// session stays open, and the last one to finish closes it in onWorkerFinished().
void DirectoryScanPool::stop()
{
    if (!m_sessionActive && m_workers.empty())
        return;
    m_sessionActive = false;
    m_pendingFolders.clear();
    stopWorkers(workerProcesses(), Stop::Ask);
    if (m_workers.empty())
        finishSession();
}

void DirectoryScanPool::dispatchWorkers()
{
    // An empty queue with no worker left is the normal end of a session.
    if (!m_sessionActive || m_pendingFolders.isEmpty()) {
        if (m_sessionActive && m_workers.empty())
            finishSession();
        return;
    }
    const int running = runningWorkers();
    // With all places taken the list is empty and the folders wait; the end of a worker queues
    // another dispatch.
    const QList<int> sizes = batchSizes(int(m_pendingFolders.size()), m_settings.maxWorkers - running);
    if (sizes.isEmpty())
        return;
    qDebug() << "[ScanPathListModel] dispatchDirectoryScanWorkers pending=" << m_pendingFolders.size()
             << "running=" << running << "start=" << sizes.size();
    for (const int size : sizes) {
        const QStringList batch = m_pendingFolders.mid(0, size);
        // The batch leaves the queue before its worker starts, because startWorker() can emit
        // signals and a dispatch from there must not hand the same folders out again.
        m_pendingFolders.remove(0, std::min<qsizetype>(size, m_pendingFolders.size()));
        startWorker(ScanRetryPlan(batch));
    }
}

void DirectoryScanPool::queueDispatch()
{
    // The zero delay lets the current slot return first, so a start that fails at once does not
    // recurse through dispatch and start.
    QTimer::singleShot(0, this, &DirectoryScanPool::dispatchWorkers);
}

void DirectoryScanPool::startWorker(const ScanRetryPlan& plan)
{
    const QStringList& folders = plan.folders();
    if (folders.isEmpty())
        return;
    const QString program = workerPath();
    // Without the program the folders count as done, so progress can reach 1 and the queued
    // dispatch can end the session.
    if (!QFileInfo(program).isFile()) {
        qCritical() << "[ScanPathListModel] Directory scan worker not found:" << program;
        foldersDone(folders);
        queueDispatch();
        return;
    }

    // The pool is the parent so that the destructor's search among its children also finds
    // processes whose record is gone.
    auto* process = new QProcess(this);
    process->setProgram(program);
    QStringList arguments{QStringLiteral("--stdin"), QStringLiteral("--parent-pid"),
                          QString::number(QCoreApplication::applicationPid())};
    for (const QString& file : plan.skippedFiles())
        arguments << QStringLiteral("--skip") << file;
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Never read: discarded rather than collected without bound.
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::started, this, &DirectoryScanPool::onWorkerStarted);
    connect(process, &QProcess::readyReadStandardOutput, this, &DirectoryScanPool::onWorkerOutput);
    connect(process, &QProcess::errorOccurred, this, &DirectoryScanPool::onWorkerError);
    connect(process, &QProcess::finished, this, &DirectoryScanPool::onWorkerFinished);

    auto record = std::make_unique<Worker>();
    record->process = process;
    record->plan = plan;
    // The folders go out as UTF-8, one per line, and END_INPUT closes the list. The text waits in
    // the record until the process has started.
    for (const QString& folder : folders)
        record->pendingInput += folder.toUtf8() + '\n';
    record->pendingInput += "END_INPUT\n";
    // The record must be in the map before start(), because the slots for its signals look the
    // worker up there.
    m_workers.emplace(process, std::move(record));
    if (m_settings.probeTimeoutMs > 0 && !m_probeWatch.isActive())
        m_probeWatch.start();
    process->start(QIODevice::ReadWrite);
}

void DirectoryScanPool::onWorkerStarted()
{
    auto* process = qobject_cast<QProcess*>(sender());
    Worker* w = worker(process);
    if (!w)
        return;
    w->started = true;
    // Kept because QProcess gives 0 once the process has ended, while its result files are still
    // found by this id afterwards.
    w->pid = process->processId();
    if (w->pendingInput.isEmpty())
        return;
    // Standard input stays open afterwards, so a later "STOP" still reaches it.
    const QByteArray input = std::exchange(w->pendingInput, QByteArray());
    process->write(input);
}

void DirectoryScanPool::onWorkerOutput()
{
    auto* process = qobject_cast<QProcess*>(sender());
    Worker* w = worker(process);
    if (!w)
        return;
    // A read can end in the middle of a line, so the pieces are joined in the worker's own buffer.
    w->output.append(process->readAllStandardOutput());
    QByteArray line;
    // Each line may end in a slot that forgets this worker: look it up anew.
    while ((w = worker(process)) && w->output.takeLine(&line)) {
        if (!line.isEmpty())
            handleControlLine(process, line, false);
    }
}

void DirectoryScanPool::handleControlLine(QProcess* process, const QByteArray& line, bool quiet)
{
    QJsonObject object;
    if (!parseObject(line, &object)) {
        if (!quiet)
            qWarning() << "[ScanPathListModel] Directory scan worker returned invalid json:" << line;
        return;
    }
    handleControlJson(process, object);
}

void DirectoryScanPool::handleControlJson(QProcess* process, const QJsonObject& line)
{
    Worker* w = worker(process);
    if (!w)
        return;
    const QString type = line.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("scanFile")) {
        const QString path = folderKey(line.value(QStringLiteral("path")).toString());
        const qint64 pid = w->pid > 0 ? w->pid : process->processId();
        // Plug-in code runs in the worker and may print anything: only the
        // worker's own file in the private scan folder is ever read or deleted.
        if (!ScanResultFolder::isWorkerResultFile(path, pid)) {
            qWarning() << "[ScanPathListModel] Ignoring a scan result file that is not this worker's:" << path;
            return;
        }
        w->state.setPath(path);
    } else if (type == QLatin1String("probing")) {
        w->plan.fileLoading(line.value(QStringLiteral("path")).toString());
        // The clock restarts with each file, so checkProbes() measures a single load and not the
        // whole scan.
        w->probeClock.start();
    } else if (type == QLatin1String("probed")) {
        w->plan.fileLoaded();
    } else if (type == QLatin1String("sync")) {
        syncResultFile(process);
        // Sent after the new lines are handled, so receivers have already been given the plug-ins
        // from them.
        emit resultDataRead();
    } else if (type == QLatin1String("finished") || type == QLatin1String("stopped")) {
        syncResultFile(process);
        emit resultDataRead();
        updateProgress();
    } else {
        // Without a result file the worker writes its data lines here.
        handleDataJson(process, line);
    }
}

void DirectoryScanPool::syncResultFile(QProcess* process)
{
    Worker* w = worker(process);
    if (!w)
        return;
    QByteArrayList lines;
    const auto result = w->state.readNewLines(&lines);
    if (result == DirectoryScanWorkerState::ReadResult::OpenFailed)
        qWarning() << "[ScanPathListModel] Failed to open scan result file:" << w->state.path();
    // The lines were copied out of the record first: handling one emits signals, and a slot may
    // let this worker go. The record is therefore not touched inside the loop. A broken line is
    // logged and the rest still count.
    for (const QByteArray& line : lines) {
        QJsonObject object;
        if (parseObject(line, &object))
            handleDataJson(process, object);
        else
            qWarning() << "[ScanPathListModel] Invalid json in scan result file:" << line;
    }
}

void DirectoryScanPool::handleDataJson(QProcess* process, const QJsonObject& line)
{
    Worker* w = worker(process);
    const QString type = line.value(QStringLiteral("type")).toString();
    const QString folder = folderKey(line.value(QStringLiteral("directory")).toString());
    if (type == QLatin1String("progress")) {
        setFolderProgress(line, line.value(QStringLiteral("progress")).toDouble());
    } else if (type == QLatin1String("plugin")) {
        emitPlugin(w, folder, line);
    } else if (type == QLatin1String("plugins")) {
        const QJsonArray items = line.value(QStringLiteral("items")).toArray();
        for (const QJsonValue& item : items) {
            if (item.isObject())
                emitPlugin(w, folder, item.toObject());
        }
    } else if (type == QLatin1String("directoryDone")) {
        // Both records are needed: the plan is asked at the worker's end what is left to do, while
        // the table feeds the progress shown.
        if (w && !folder.isEmpty())
            w->plan.folderDone(folder);
        setFolderProgress(line, 1.0);
    }
}

// Progress only rises: a report of 0.4 after a stored 0.7 leaves 0.7. A line without a folder name
// is ignored, as it would add an entry to the average.
void DirectoryScanPool::setFolderProgress(const QJsonObject& line, double value)
{
    const QString folder = folderKey(line.value(QStringLiteral("directory")).toString());
    if (folder.isEmpty())
        return;
    // A folder scanned again by a fresh worker does not move back.
    m_folderProgress.insert(folder, std::max(m_folderProgress.value(folder, 0.0f), clamp01(value)));
    updateProgress();
}

void DirectoryScanPool::emitPlugin(Worker* w, const QString& folder, const QJsonObject& item)
{
    const QString name = item.value(QStringLiteral("name")).toString();
    const QString path = QDir::fromNativeSeparators(item.value(QStringLiteral("filePath")).toString());
    // A folder that a fresh worker scans again after a crash: what the
    // crashed worker reported from it is not reported twice.
    if (w && !w->plan.report(folder, VstProtocol::plugbayPluginKey(path, name)))
        return;
    emit pluginFound(name, path, item.value(QStringLiteral("fileName")).toString(),
                     item.value(QStringLiteral("vendor")).toString(), item.value(QStringLiteral("format")).toString(),
                     item.value(QStringLiteral("bitsType")).toInt(0));
}

// Also used for folders that were given up, not just scanned ones; left below 1 they would hold
// the average down for the rest of the session.
void DirectoryScanPool::foldersDone(const QStringList& folders)
{
    for (const QString& folder : folders)
        m_folderProgress.insert(folderKey(folder), 1.0f);
    updateProgress();
}

// Reports the plain mean, so a large folder weighs as much as a small one: 1, 0.5, 0.5 and 0 give
// 0.5. An empty table gives 0 and avoids the division by zero.
void DirectoryScanPool::updateProgress()
{
    if (m_folderProgress.isEmpty()) {
        emit progressChanged(0.0f);
        return;
    }
    double sum = 0.0;
    for (const float value : std::as_const(m_folderProgress))
        sum += clamp01(value);
    emit progressChanged(clamp01(sum / double(m_folderProgress.size())));
}

// The order matters. The remaining output comes first, since it may still name the result file;
// then that file is read, and then the plan is asked what is left. Dropping the worker earlier
// would delete the file unread.
void DirectoryScanPool::onWorkerFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process)
        return;
    // No record means the pool let this worker go earlier, so just its files and the process
    // object remain to be cleared.
    if (!worker(process)) {
        endForgotten(process);
        process->deleteLater();
        return;
    }

    // Its last lines, an unterminated one too; broken ones are dropped quietly.
    Worker* w = worker(process);
    w->output.append(process->readAllStandardOutput());
    const QByteArrayList rest = w->output.takeAll().split('\n');
    for (const QByteArray& piece : rest) {
        const QByteArray line = piece.trimmed();
        if (!line.isEmpty())
            handleControlLine(process, line, true);
    }
    syncResultFile(process);

    w = worker(process);
    if (!w) { // a slot started anew meanwhile and let this worker go
        endForgotten(process);
        process->deleteLater();
        return;
    }
    w->pendingInput.clear();
    const bool abnormal = exitStatus == QProcess::CrashExit || exitCode != 0;
    if (abnormal)
        qWarning() << "[ScanPathListModel] Directory scan worker finished abnormally, exitCode=" << exitCode;

    // The plan gives back the folders to count as done and, when the scan goes on without a file,
    // a new plan for a fresh worker.
    const ScanRetryPlan::End end = w->plan.end(abnormal, m_sessionActive);
    if (end.retry) {
        qWarning() << "[ScanPathListModel] Plug-in stopped its scan worker, scanning its folders again without it:"
                   << end.skippedFile;
    }
    foldersDone(end.doneFolders);

    // A worker that ended before naming its file leaves it all the same.
    const qint64 pid = w->pid;
    // Destroys the record, and with it the stored process id, hence the copy taken before.
    dropWorker(process);
    ScanResultFolder::removeWorkerResultFiles(pid);
    process->deleteLater();
    // The retry starts before the queued dispatch counts the free places, so it takes over the
    // place of the worker that ended.
    if (end.retry) {
        emit pluginSkipped(end.skippedFile);
        startWorker(*end.retry);
    }
    if (m_sessionActive)
        queueDispatch();
    else if (m_workers.empty())
        finishSession();
}

void DirectoryScanPool::onWorkerError(QProcess::ProcessError error)
{
    auto* process = qobject_cast<QProcess*>(sender());
    Worker* w = worker(process);
    if (!w)
        return;
    qWarning() << "[ScanPathListModel] Directory scan worker process error:" << error
               << "message:" << process->errorString();
    // Every other error ends in finished(), which handles the worker's end.
    if (error != QProcess::FailedToStart)
        return;
    // A process that failed to start sends no finished(), so its clean-up happens here. The folder
    // list is copied because dropWorker() destroys the plan that holds it.
    const QStringList folders = w->plan.folders();
    dropWorker(process);
    foldersDone(folders);
    process->deleteLater();
    queueDispatch();
}

// Erasing destroys the record, so the path is copied out first. The process object is left to the
// caller, who may still need it.
void DirectoryScanPool::dropWorker(QProcess* process)
{
    const auto it = m_workers.find(process);
    if (it == m_workers.end())
        return;
    const QString path = it->second->state.path();
    m_workers.erase(it);
    if (!path.isEmpty())
        QFile::remove(path);
}

// Returns a copy of the keys, because stopping can erase from m_workers while the list is being
// walked.
QList<QProcess*> DirectoryScanPool::workerProcesses() const
{
    QList<QProcess*> processes;
    for (const auto& entry : m_workers)
        processes << entry.first;
    return processes;
}

// Ends workers in one of three ways. Abandon kills and forgets them without waiting; Ask sends
// STOP and leaves the kill to a timer; Quit blocks until they have ended or the deadlines have run
// out.
void DirectoryScanPool::stopWorkers(const QList<QProcess*>& processes, Stop how)
{
    if (how == Stop::Abandon) {
        for (QProcess* process : processes) {
            process->kill();
            forget(process);
        }
        return;
    }

    const auto running = [](QProcess* process) { return process->state() != QProcess::NotRunning; };
    const auto left = [](const QDeadlineTimer& deadline) { return int(std::max<qint64>(0, deadline.remainingTime())); };
    const bool eventLoopRuns = how == Stop::Ask;
    if (!eventLoopRuns) {
        // Their ends are no longer handled: the waits below would otherwise
        // call back into the pool as it goes.
        for (QProcess* process : processes)
            process->disconnect(this);
    }
    QList<QPointer<QProcess>> asked;
    for (QProcess* process : processes) {
        if (!running(process))
            continue;
        // A worker that cannot be asked is killed instead: one without a record, or, on Quit, one
        // whose start was not yet seen.
        if (askToStop(process, eventLoopRuns))
            asked << QPointer<QProcess>(process);
        else
            process->kill();
    }
    // All asked at once, then one wait for their writes: a wait for each in
    // turn would add up to a wait per worker.
    QDeadlineTimer writeDeadline(how == Stop::Ask ? m_settings.stopWriteTimeoutMs : m_settings.quitStopMs);
    for (const QPointer<QProcess>& process : std::as_const(asked)) {
        // A wait below may end a worker, and a slot let the pool forget it.
        if (process && running(process) && process->bytesToWrite() > 0)
            process->waitForBytesWritten(left(writeDeadline));
    }

    if (how == Stop::Ask) {
        if (!asked.isEmpty()) {
            // Only the workers asked now: a new session started meanwhile keeps its own.
            QTimer::singleShot(m_settings.stopKillDelayMs, this, [this, asked] { killStaleWorkers(asked); });
        }
        return;
    }

    // The pool's end: no event loop will serve them any more.
    for (QProcess* process : processes)
        forget(process);
    // Quit has one time budget for writing STOP and for ending: if the writes took 300 of 1000 ms,
    // 700 are left for all workers together. Those still running are then killed and get a
    // separate deadline.
    for (QProcess* process : processes) {
        if (running(process))
            process->waitForFinished(left(writeDeadline));
    }
    for (QProcess* process : processes) {
        if (running(process))
            process->kill();
    }
    QDeadlineTimer killDeadline(m_settings.quitKillWaitMs);
    for (QProcess* process : processes) {
        if (running(process))
            process->waitForFinished(left(killDeadline));
    }
    // Deleting comes after the waits, because a process still running could write its result file
    // again.
    for (QProcess* process : processes)
        endForgotten(process);
    m_killed.clear();
}

// Tells whether STOP was written or queued; on false the caller has to kill the process.
bool DirectoryScanPool::askToStop(QProcess* process, bool eventLoopRuns)
{
    Worker* w = worker(process);
    if (!w)
        return false; // forgotten, killed already
    if (!w->started) {
        if (!eventLoopRuns)
            return false;
        // Its folders are not written yet: the stop must follow them, or the
        // worker would take "STOP" for a folder and scan everything.
        w->pendingInput += "STOP\n";
        return true;
    }
    process->write("STOP\n");
    return true;
}

void DirectoryScanPool::killStaleWorkers(const QList<QPointer<QProcess>>& asked)
{
    QList<QProcess*> stale;
    // A process deleted since it was asked is a null QPointer, and one without a record has been
    // dealt with already. The kill leads to onWorkerFinished(), which removes the record.
    for (const QPointer<QProcess>& process : asked) {
        if (process && worker(process.data()))
            stale << process.data();
    }
    if (stale.isEmpty())
        return;
    qWarning() << "[ScanPathListModel] Directory scan stop timed out, killing workers";
    for (QProcess* process : stale)
        process->kill();
}

// Leaves the process object alive. Clean-up is completed by endForgotten(), called from its
// finished() signal or, on Quit, at the end of stopWorkers().
void DirectoryScanPool::forget(QProcess* process)
{
    Worker* w = worker(process);
    if (!w)
        return;
    // Its result file may not be named in what it wrote so far, or not even
    // made yet: whatever it left is deleted once it has ended.
    m_killed.insert(process, w->pid > 0 ? w->pid : process->processId());
    dropWorker(process);
}

// Taking the entry out makes a second call for the same process do nothing. The id is copied
// first, because erasing invalidates the iterator.
void DirectoryScanPool::endForgotten(QProcess* process)
{
    const auto it = m_killed.constFind(process);
    if (it == m_killed.constEnd())
        return;
    const qint64 pid = *it;
    m_killed.erase(it);
    ScanResultFolder::removeWorkerResultFiles(pid);
}

void DirectoryScanPool::checkProbes()
{
    // Nothing is left to watch, so the timer rests until startWorker() starts it again.
    if (m_workers.empty()) {
        m_probeWatch.stop();
        return;
    }
    if (!m_sessionActive || m_settings.probeTimeoutMs <= 0)
        return;
    // Hung workers are collected first and stopped after the loop, since stopping may wait for
    // writes and slots run meanwhile could change m_workers.
    QList<QProcess*> hung;
    for (const auto& entry : m_workers) {
        Worker& w = *entry.second;
        // The plan is asked to blame the file last, once the limit has passed; a refusal leaves
        // the worker running. With a limit of 30000 ms, a load at 29900 ms passes this tick and is
        // caught at the next.
        if (w.plan.loadingFile().isEmpty() || w.probeClock.elapsed() < m_settings.probeTimeoutMs
            || !w.plan.blameLoadingFile())
            continue;
        qWarning() << "[ScanPathListModel] Plug-in did not load within" << m_settings.probeTimeoutMs
                   << "ms, stopping its scan worker:" << w.plan.blamedFile();
        hung << entry.first;
    }
    // Its end scans its folders on without the file.
    stopWorkers(hung, Stop::Ask);
}

void DirectoryScanPool::finishSession()
{
    if (!m_workers.empty())
        return;
    // After stop() the flag is off but the table is still filled, which lets the last worker's end
    // through. With both cleared the session is closed already, and a second call emits nothing.
    if (!m_sessionActive && m_folderProgress.isEmpty())
        return;
    // The state is cleared before the signal, so a slot that starts a new scan at once does not
    // have its folders wiped.
    m_sessionActive = false;
    m_pendingFolders.clear();
    m_folderProgress.clear();
    emit sessionFinished();
}
