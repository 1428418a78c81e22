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
    m_probeWatch.setInterval(250);
    connect(&m_probeWatch, &QTimer::timeout, this, &DirectoryScanPool::checkProbes);
}

DirectoryScanPool::~DirectoryScanPool()
{
    m_probeWatch.stop();
    m_sessionActive = false;
    m_pendingFolders.clear();
    m_folderProgress.clear();
    endAllWorkers();
}

void DirectoryScanPool::endAllWorkers()
{
    // Every process here, also those killed by an earlier restart that have
    // not ended yet, so none outlives the pool or is destroyed running, and no
    // result file it named is left behind. Their ends are no longer handled.
    const QList<QProcess*> processes = findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly);
    // What names each one's result file, taken while its pid is still known.
    QHash<QProcess*, Killed> named = m_killed;
    for (QProcess* process : processes) {
        process->disconnect(this);
        if (Worker* w = worker(process))
            named.insert(process, {w->pid > 0 ? w->pid : process->processId(), w->output.takeAll()});
    }
    const auto running = [](QProcess* process) { return process->state() != QProcess::NotRunning; };
    const auto left = [](const QDeadlineTimer& deadline) { return int(std::max<qint64>(0, deadline.remainingTime())); };

    // All at once: a stop asked of each in turn, waiting for each, would add
    // up to a wait per worker.
    QDeadlineTimer stopDeadline(m_settings.quitStopMs);
    for (QProcess* process : processes) {
        Worker* w = worker(process);
        if (!running(process))
            continue;
        if (w && w->started)
            process->write("STOP\n");
        else
            process->kill();
    }
    for (QProcess* process : processes) {
        if (running(process) && process->bytesToWrite() > 0)
            process->waitForBytesWritten(left(stopDeadline));
    }
    for (QProcess* process : processes) {
        if (running(process))
            process->waitForFinished(left(stopDeadline));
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

    for (QProcess* process : processes) {
        if (Worker* w = worker(process); w && !w->state.path().isEmpty())
            QFile::remove(w->state.path());
        removeResultFileNamedIn(named.value(process), process->readAllStandardOutput());
    }
    m_workers.clear();
    m_killed.clear();
}

QString DirectoryScanPool::workerPath() const
{
    if (!m_settings.workerProgram.isEmpty())
        return m_settings.workerProgram;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Plugsift");
}

QString DirectoryScanPool::folderKey(const QString& folder)
{
    return QDir::fromNativeSeparators(folder.trimmed());
}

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

DirectoryScanPool::Worker* DirectoryScanPool::worker(QObject* process)
{
    const auto it = m_workers.find(static_cast<QProcess*>(process));
    return it == m_workers.end() ? nullptr : it->second.get();
}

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
        kept << info.absoluteFilePath();
    }
    if (kept.isEmpty()) {
        qWarning() << "[ScanPathListModel] No valid directories to scan";
        return false;
    }
    if (m_sessionActive || !m_workers.empty())
        requestWorkersStop(true);

    m_sessionActive = true;
    m_pendingFolders = kept;
    m_folderProgress.clear();
    for (const QString& folder : kept)
        m_folderProgress.insert(folder, 0.0f);
    emit sessionStarted();
    dispatchWorkers();
    return true;
}

void DirectoryScanPool::stop()
{
    if (!m_sessionActive && m_workers.empty())
        return;
    m_sessionActive = false;
    m_pendingFolders.clear();
    requestWorkersStop(false);
    if (m_workers.empty())
        finishSession();
}

void DirectoryScanPool::dispatchWorkers()
{
    if (!m_sessionActive || m_pendingFolders.isEmpty()) {
        if (m_sessionActive && m_workers.empty())
            finishSession();
        return;
    }
    const int running = runningWorkers();
    const QList<int> sizes = batchSizes(int(m_pendingFolders.size()), m_settings.maxWorkers - running);
    if (sizes.isEmpty())
        return;
    qDebug() << "[ScanPathListModel] dispatchDirectoryScanWorkers pending=" << m_pendingFolders.size()
             << "running=" << running << "start=" << sizes.size();
    for (const int size : sizes) {
        const QStringList batch = m_pendingFolders.mid(0, size);
        m_pendingFolders.remove(0, std::min<qsizetype>(size, m_pendingFolders.size()));
        startWorker(batch);
    }
}

void DirectoryScanPool::queueDispatch()
{
    QTimer::singleShot(0, this, &DirectoryScanPool::dispatchWorkers);
}

void DirectoryScanPool::startWorker(const QStringList& folders, const Retry& retry)
{
    if (folders.isEmpty())
        return;
    const QString program = workerPath();
    if (!QFileInfo(program).isFile()) {
        qCritical() << "[ScanPathListModel] Directory scan worker not found:" << program;
        foldersDone(folders);
        queueDispatch();
        return;
    }

    auto* process = new QProcess(this);
    process->setProgram(program);
    QStringList arguments{QStringLiteral("--stdin"), QStringLiteral("--parent-pid"),
                          QString::number(QCoreApplication::applicationPid())};
    for (const QString& file : retry.skippedFiles)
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
    record->folders = folders;
    record->skippedFiles = retry.skippedFiles;
    record->reportedBefore = retry.reportedBefore;
    for (const QString& folder : folders)
        record->pendingInput += folder.toUtf8() + '\n';
    record->pendingInput += "END_INPUT\n";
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
        w->probing = line.value(QStringLiteral("path")).toString();
        w->probeClock.start();
    } else if (type == QLatin1String("probed")) {
        w->probing.clear();
    } else if (type == QLatin1String("sync")) {
        syncResultFile(process);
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
        if (w && !folder.isEmpty())
            w->doneFolders.insert(folder);
        setFolderProgress(line, 1.0);
    }
}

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
    if (w) {
        // A folder that a fresh worker scans again after a crash: what the
        // crashed worker reported from it is not reported twice.
        const QString key = folder + QLatin1Char('\n') + VstProtocol::plugbayPluginKey(path, name);
        if (w->reportedBefore.contains(key))
            return;
        w->reported.insert(key);
    }
    emit pluginFound(name, path, item.value(QStringLiteral("fileName")).toString(),
                     item.value(QStringLiteral("vendor")).toString(), item.value(QStringLiteral("format")).toString(),
                     item.value(QStringLiteral("bitsType")).toInt(0));
}

void DirectoryScanPool::foldersDone(const QStringList& folders)
{
    for (const QString& folder : folders)
        m_folderProgress.insert(folderKey(folder), 1.0f);
    updateProgress();
}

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

void DirectoryScanPool::onWorkerFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process)
        return;
    if (!worker(process)) {
        const auto killed = m_killed.constFind(process);
        if (killed != m_killed.constEnd()) {
            removeResultFileNamedIn(*killed, process->readAllStandardOutput());
            m_killed.erase(killed);
        }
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
        process->deleteLater();
        return;
    }
    w->pendingInput.clear();
    const bool abnormal = exitStatus == QProcess::CrashExit || exitCode != 0;
    if (abnormal)
        qWarning() << "[ScanPathListModel] Directory scan worker finished abnormally, exitCode=" << exitCode;

    // The file that took it down: the one it was stopped for, or the one it
    // was loading when it died.
    const QString culprit = !w->hungFile.isEmpty() ? w->hungFile : (abnormal ? w->probing : QString());
    Retry retry;
    QStringList done;
    for (const QString& folder : std::as_const(w->folders)) {
        if (w->doneFolders.contains(folderKey(folder)))
            done << folder;
        else
            retry.folders << folder;
    }
    const bool again = m_sessionActive && !culprit.isEmpty() && !retry.folders.isEmpty()
                       && !w->skippedFiles.contains(culprit);
    if (again) {
        qWarning() << "[ScanPathListModel] Plug-in stopped its scan worker, scanning its folders again without it:"
                   << culprit;
        retry.skippedFiles = w->skippedFiles;
        retry.skippedFiles << culprit;
        retry.reportedBefore = w->reportedBefore;
        retry.reportedBefore.unite(w->reported);
    }
    w->folders.clear();
    foldersDone(again ? done : done + retry.folders);

    dropWorker(process);
    process->deleteLater();
    if (again) {
        emit pluginSkipped(culprit);
        startWorker(retry.folders, retry);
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
    const QStringList folders = w->folders;
    dropWorker(process);
    foldersDone(folders);
    process->deleteLater();
    queueDispatch();
}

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

void DirectoryScanPool::requestWorkersStop(bool force)
{
    if (force) {
        QStringList files;
        for (const auto& entry : m_workers) {
            QProcess* process = entry.first;
            Worker& w = *entry.second;
            // Its result file may be named in output not read yet: that is
            // read when the process has ended.
            m_killed.insert(process, {w.pid > 0 ? w.pid : process->processId(), w.output.takeAll()});
            process->kill();
            if (!w.state.path().isEmpty())
                files << w.state.path();
        }
        for (const QString& file : files)
            QFile::remove(file);
        // The killed processes, when they end, are only deleted.
        m_workers.clear();
        return;
    }

    QList<QPointer<QProcess>> asked;
    for (const auto& entry : m_workers)
        asked << QPointer<QProcess>(entry.first);
    askWorkersToStop(asked);
}

void DirectoryScanPool::askWorkersToStop(const QList<QPointer<QProcess>>& asked)
{
    for (const QPointer<QProcess>& process : asked) {
        // A wait below may end a worker and let the pool forget it.
        Worker* w = process ? worker(process.data()) : nullptr;
        if (!w)
            continue;
        if (!w->started) {
            // Its folders are not written yet: the stop must follow them, or the
            // worker would take "STOP" for a folder and scan everything.
            w->pendingInput += "STOP\n";
            continue;
        }
        process->write("STOP\n");
        process->waitForBytesWritten(m_settings.stopWriteTimeoutMs);
    }
    if (asked.isEmpty())
        return;
    // Only the workers asked now: a new session started meanwhile keeps its own.
    QTimer::singleShot(m_settings.stopKillDelayMs, this, [this, asked] { killStaleWorkers(asked); });
}

void DirectoryScanPool::checkProbes()
{
    if (m_workers.empty()) {
        m_probeWatch.stop();
        return;
    }
    if (!m_sessionActive || m_settings.probeTimeoutMs <= 0)
        return;
    QList<QPointer<QProcess>> hung;
    for (const auto& entry : m_workers) {
        Worker& w = *entry.second;
        if (w.probing.isEmpty() || !w.hungFile.isEmpty() || w.probeClock.elapsed() < m_settings.probeTimeoutMs)
            continue;
        w.hungFile = w.probing;
        qWarning() << "[ScanPathListModel] Plug-in did not load within" << m_settings.probeTimeoutMs
                   << "ms, stopping its scan worker:" << w.hungFile;
        hung << QPointer<QProcess>(entry.first);
    }
    // Stopped as on a stop request, then killed; its end scans its folders on.
    askWorkersToStop(hung);
}

void DirectoryScanPool::killStaleWorkers(const QList<QPointer<QProcess>>& asked)
{
    QList<QProcess*> stale;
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

void DirectoryScanPool::removeResultFileNamedIn(const Killed& killed, const QByteArray& rest)
{
    for (const QByteArray& piece : (killed.output + rest).split('\n')) {
        QJsonObject line;
        if (!parseObject(piece.trimmed(), &line) || line.value(QStringLiteral("type")).toString() != QLatin1String("scanFile"))
            continue;
        const QString path = folderKey(line.value(QStringLiteral("path")).toString());
        if (ScanResultFolder::isWorkerResultFile(path, killed.pid))
            QFile::remove(path);
    }
}

void DirectoryScanPool::finishSession()
{
    if (!m_workers.empty())
        return;
    if (!m_sessionActive && m_folderProgress.isEmpty())
        return;
    m_sessionActive = false;
    m_pendingFolders.clear();
    m_folderProgress.clear();
    emit sessionFinished();
}
