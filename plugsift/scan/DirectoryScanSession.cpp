/*
 * Drives a scan library through a list of folders, one at a time, and reports the results as JSON
 * lines. start begins the first folder; a timer then polls progress and new plug-ins until
 * progress reaches 1, which leads to the next folder, and finish writes the terminal line. In
 * stdin mode data lines go to a result file, and "sync" lines on the output tell how far it is
 * filled; otherwise data goes to the output itself. The library's file hook writes to that output
 * too, so m_outMutex guards it.
 */
#include "DirectoryScanSession.h"

#include "ByteText.h"
#include "PlugbayScanLibrary.h"
#include "PluginItem.h"
#include "PlugsiftLog.h"
#include "ScanResultFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

QJsonObject typed(const char* type)
{
    QJsonObject line;
    line.insert(QStringLiteral("type"), QLatin1String(type));
    return line;
}

void writeLine(QTextStream& stream, const QJsonObject& line)
{
    stream << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
}

// The tolerance is 1/100000 of the smaller value; a negative last means nothing was reported yet.
// From 0.5, a step to 0.500004 gives 0.4 against 0.5 and is dropped, while 0.50001 gives about 1
// and counts. From 0, every other value counts, as the smaller value is then 0.
bool progressChanged(float p, float last)
{
    if (last < 0.0f)
        return true;
    return std::fabs(p - last) * 100000.0f > std::min(std::fabs(p), std::fabs(last));
}

} // namespace

// A library passed in is not owned and must outlive the session, whose destructor still calls
// setFileHook on it; without one the session makes its own.
DirectoryScanSession::DirectoryScanSession(QTextStream* out, bool stdinMode, QObject* parent, ScanLibrary* library)
    : QObject(parent),
      m_out(out),
      m_stdinMode(stdinMode),
      m_ownedLibrary(library ? nullptr : new PlugbayScanLibrary),
      m_library(library ? *library : *m_ownedLibrary),
      m_scanList(m_library)
{
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &DirectoryScanSession::pollScan);
    m_endHandler = [] {
        // Queued, so a session that ends before the event loop runs still quits it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    };
    m_library.setFileHook([this](const QByteArray& path, bool loading) { return onLibraryFile(path, loading); });
}

DirectoryScanSession::~DirectoryScanSession()
{
    // Waits for a hook call in progress; none comes after.
    m_library.setFileHook({});
    closeDataFile();
}

void DirectoryScanSession::setSkippedFiles(const QStringList& files)
{
    m_skippedFiles = QSet<QString>(files.begin(), files.end());
}

bool DirectoryScanSession::onLibraryFile(const QByteArray& utf8Path, bool loading)
{
    // Read the way the pool reads it back from the "probing" line.
    const QString path = ByteText::readPath(utf8Path);
    // The skip list applies only to the call before loading. It is read here without a lock, so
    // setSkippedFiles belongs before start.
    if (loading && m_skippedFiles.contains(path)) {
        qWarning().noquote() << "[Plugsift] Skipping plug-in file that stopped an earlier scan:"
                             << PlugsiftLog::escaped(path);
        return false;
    }
    if (loading)
        qDebug().noquote() << "[Plugsift] Loading plug-in file" << PlugsiftLog::escaped(path);
    // The lock spans the closed check and the write, so no "probing" line can follow the terminal
    // line, which finish writes under the same mutex.
    std::lock_guard<std::mutex> lock(m_outMutex);
    // After the terminal line the session is over: nothing more is loaded.
    if (m_outClosed)
        return false;
    if (m_stdinMode) {
        // Flushed before the file's code runs: if it takes the process down,
        // the reader knows which file did.
        QJsonObject line = typed(loading ? "probing" : "probed");
        line.insert(QStringLiteral("path"), path);
        writeLine(*m_out, line);
        m_out->flush();
    }
    return true;
}

QString DirectoryScanSession::resultFilePath() const
{
    return m_resultFile.fileName();
}

// One session serves one run: m_terminalWritten and m_outClosed are not reset here.
void DirectoryScanSession::start(const QStringList& folders)
{
    m_folders = folders;
    m_nextFolderIndex = 0;
    m_stopped = false;
    m_reportedKeys.clear();
    m_batch = QJsonArray();
    m_syncPending = false;

    if (m_stdinMode) {
        if (!openDataFile()) {
            qCritical().noquote() << "[Plugsift] Failed to open scan result file";
            finish(QStringLiteral("stopped"));
            return;
        }
        QJsonObject line = typed("scanFile");
        line.insert(QStringLiteral("path"), QDir::fromNativeSeparators(m_resultFile.fileName()));
        // Sent before any folder is scanned, so the reader knows the file before a "sync" offset
        // refers to it.
        writeControlLine(line);
    }
    scanNextDirectory();
}

bool DirectoryScanSession::openDataFile()
{
    QString why;
    const QString folder = ScanResultFolder::prepare(&why);
    if (folder.isEmpty()) {
        qWarning().noquote() << "[Plugsift] No private folder for the scan result file:" << why;
        return false;
    }
    // A new file only: never write through a file or link that is already
    // there. A second session of this process within the same millisecond
    // finds its name taken, so it moves on to the next stamp.
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    bool opened = false;
    // Sixteen names are tried: from stamp 1000 they run to 1015. Any failed open leads to the next
    // name, not just one that is taken.
    for (int step = 0; step < 16 && !opened; ++step) {
        m_resultFile.setFileName(folder + QLatin1Char('/')
                                 + ScanResultFolder::fileName(QCoreApplication::applicationPid(), stamp + step));
        opened = m_resultFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text);
    }
    if (!opened)
        return false;
    m_resultStream = std::make_unique<QTextStream>(&m_resultFile);
    return true;
}

void DirectoryScanSession::closeDataFile()
{
    // The text stream goes first, because it buffers text of its own that must reach the file
    // while that is still open.
    if (m_resultStream) {
        m_resultStream->flush();
        m_resultStream.reset();
    }
    if (m_resultFile.isOpen()) {
        m_resultFile.flush();
        m_resultFile.close();
    }
}

void DirectoryScanSession::scanNextDirectory()
{
    if (m_stopped || m_terminalWritten)
        return;
    while (m_nextFolderIndex < m_folders.size()) {
        const QString folder = m_folders.at(m_nextFolderIndex++).trimmed();
        if (folder.isEmpty())
            continue;
        m_currentFolder = QDir::fromNativeSeparators(folder);
        m_reportedKeys.clear();
        m_batch = QJsonArray();
        // A negative value makes the first valid poll count as a change, so even progress 0 is
        // reported.
        m_lastProgress = -1.0f;
        qDebug().noquote() << "[Plugsift] scanVstDirectory" << PlugsiftLog::escaped(m_currentFolder);
        m_library.scanDirectory(m_currentFolder.toUtf8());
        m_pollTimer.start();
        return;
    }
    flushPluginBatch();
    syncIfPending();
    finish(QStringLiteral("finished"));
}

void DirectoryScanSession::pollScan()
{
    if (m_stopped || m_terminalWritten)
        return;
    const float p = m_library.scanProgress();
    // The timer runs on, so the next poll asks again. Without this test an infinite value would
    // pass as a finished folder.
    if (!std::isfinite(p) || p < 0.0f) {
        qWarning().noquote() << "[Plugsift] invalid scan progress:" << p;
        return;
    }
    if (progressChanged(p, m_lastProgress)) {
        QJsonObject line = typed("progress");
        line.insert(QStringLiteral("directory"), m_currentFolder);
        line.insert(QStringLiteral("progress"), double(p));
        writeDataLine(line);
        qDebug().noquote() << QStringLiteral("[Plugsift] getScanProgress [%1] %2").arg(p).arg(PlugsiftLog::escaped(m_currentFolder));
        m_lastProgress = p;
    }
    if (m_library.scannedPluginCount() > 0)
        reportNewPlugins();
    if (p >= 1.0f) {
        m_pollTimer.stop();
        reportNewPlugins();
        flushPluginBatch();
        // The folder's last plug-ins are written before its "directoryDone", and the sync that
        // follows covers both.
        QJsonObject done = typed("directoryDone");
        done.insert(QStringLiteral("directory"), m_currentFolder);
        writeDataLine(done);
        syncIfPending();
        scanNextDirectory();
        return;
    }
    syncIfPending();
}

void DirectoryScanSession::reportNewPlugins()
{
    const int n = m_library.scannedPluginCount();
    if (n < 1)
        return;
    if (n > kMaxPluginCount) {
        qWarning().noquote() << "[Plugsift] invalid plugin count:" << n;
        return;
    }
    // Reused between polls; only ever grows to the largest count seen.
    if (m_records.size() < std::size_t(n))
        m_records.resize(std::size_t(n));
    const int got = m_library.scannedPlugins(m_records.data(), n);
    if (got < 1)
        return;
    // The smaller number bounds the loop. With n at 5, a got of 7 still reads only the 5 records
    // asked for; a got of 3 leaves out records 3 and 4, which may be stale from an earlier poll.
    const int count = std::min(got, n);
    for (int i = 0; i < count; ++i) {
        const VstPluginInfo& record = m_records[std::size_t(i)];
        const QString key = PluginItem::reportKey(record);
        // Each poll reads the list from its start, so this set, emptied per folder, keeps a
        // plug-in from being reported twice. A record without a key is not reported.
        if (key.isEmpty() || m_reportedKeys.contains(key))
            continue;
        m_reportedKeys.insert(key);
        if (m_stdinMode)
            appendPluginToBatch(record);
        else
            emitPluginJson(record);
        qDebug().noquote() << QStringLiteral("[Plugsift] getScannedPlugins [%1/%2] name:%3 filePath%4")
                                  .arg(i)
                                  .arg(n)
                                  .arg(PlugsiftLog::escaped(PluginItem::text(record.name)),
                                       PlugsiftLog::escaped(PluginItem::pathText(record.filePath)));
    }
    // A batch below kBatchSize goes out now, so plug-ins wait no longer than the poll that found
    // them.
    if (m_stdinMode)
        flushPluginBatch();
}

void DirectoryScanSession::appendPluginToBatch(const VstPluginInfo& record)
{
    m_batch.append(PluginItem::toJson(record));
    if (m_batch.size() >= kBatchSize)
        flushPluginBatch();
}

void DirectoryScanSession::flushPluginBatch()
{
    if (m_batch.isEmpty())
        return;
    QJsonObject line = typed("plugins");
    // The batch is labelled with the folder of this moment, so it must be flushed before
    // scanNextDirectory moves on, which would also empty it.
    line.insert(QStringLiteral("directory"), m_currentFolder);
    line.insert(QStringLiteral("items"), m_batch);
    m_batch = QJsonArray();
    writeDataLine(line);
}

void DirectoryScanSession::emitPluginJson(const VstPluginInfo& record)
{
    QJsonObject line = PluginItem::toJson(record);
    line.insert(QStringLiteral("type"), QStringLiteral("plugin"));
    line.insert(QStringLiteral("directory"), m_currentFolder);
    writeDataLine(line);
    // Saved per plug-in, as notifySync, the other place that saves, does nothing outside stdin
    // mode.
    m_scanList.save();
}

void DirectoryScanSession::notifySync()
{
    if (!m_stdinMode || !m_resultStream)
        return;
    // Stream first, then file, so that the size sent as offset covers every line written so far:
    // 300 bytes already there and 120 new ones give 420.
    m_resultStream->flush();
    m_resultFile.flush();
    QJsonObject line = typed("sync");
    line.insert(QStringLiteral("offset"), m_resultFile.size());
    writeControlLine(line);
    m_syncPending = false;
    m_scanList.save();
}

void DirectoryScanSession::syncIfPending()
{
    if (m_syncPending)
        notifySync();
}

void DirectoryScanSession::requestStop()
{
    // After the terminal line there is nothing left to stop, and a second
    // terminal line would tell the reader the worker ended twice.
    if (m_terminalWritten)
        return;
    m_stopped = true;
    m_library.stopScan();
    m_pollTimer.stop();
    // What was found so far is written and announced before finish sends the terminal line and
    // closes the file.
    flushPluginBatch();
    syncIfPending();
    finish(QStringLiteral("stopped"));
}

void DirectoryScanSession::finish(const QString& type)
{
    // The first call decides the type; a later one adds neither a second line nor a second quit.
    if (m_terminalWritten)
        return;
    m_terminalWritten = true;
    m_pollTimer.stop();
    QJsonObject line;
    line.insert(QStringLiteral("type"), type);
    {
        std::lock_guard<std::mutex> lock(m_outMutex);
        writeLine(*m_out, line);
        m_out->flush();
        m_outClosed = true;
    }
    closeDataFile();
    if (m_endHandler)
        m_endHandler();
}

void DirectoryScanSession::writeControlLine(const QJsonObject& line)
{
    std::lock_guard<std::mutex> lock(m_outMutex);
    writeLine(*m_out, line);
    m_out->flush();
}

void DirectoryScanSession::writeDataLine(const QJsonObject& line)
{
    // Only lines for the result file raise m_syncPending; without a stream the line goes to the
    // output, flushed at once, and needs no sync.
    if (m_stdinMode && m_resultStream) {
        writeLine(*m_resultStream, line);
        m_syncPending = true;
        return;
    }
    writeControlLine(line);
}
