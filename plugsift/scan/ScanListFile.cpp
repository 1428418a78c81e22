#include "ScanListFile.h"

#include "ConfigFolder.h"
#include "JsonFile.h"
#include "ScanLibrary.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <vector>

namespace {

qint64 lockFileAgeMs(const QString& lockPath)
{
    const QDateTime modified = QFileInfo(lockPath).lastModified();
    return modified.isValid() ? modified.msecsTo(QDateTime::currentDateTime()) : 0;
}

// True when the lock names a process of this machine that is running.
bool holderRuns(const QLockFile& lock, qint64* pid, QString* host)
{
    QString application;
    if (!lock.getLockInfo(pid, host, &application) || *pid <= 0)
        return false;
    if (!host->isEmpty() && *host != QSysInfo::machineHostName())
        return false;
    return ::kill(pid_t(*pid), 0) == 0 || errno == EPERM;
}

// Waits for the lock while its holder lives, however long its save takes (a
// large list on a slow disk): taking the lock from a live holder lets two
// saves write over each other. The lock's age alone therefore never counts
// (stale time 0); QLockFile's process check takes over at once the lock of a
// holder on this machine that has died, or whose pid now belongs to another
// program. A lock that check leaves although it names no running process of
// this machine, one of another machine sharing this home folder or one that
// names no holder at all (its writer died before writing its name), is taken
// over once the lock file has been left untouched for uncheckableLockMs, so
// no dead holder keeps a save waiting for ever. Only an error other than a
// held lock (no lock file can be made at all) ends the wait unlocked.
//
// QLockFile::tryLock with a timeout sleeps 100 ms after the first failed
// attempt and longer after each further one, while another worker's save
// holds the lock for a few milliseconds: with four workers saving after every
// sync those sleeps, on the thread that also polls the scan, made four
// workers hardly faster than two. Retrying in short steps keeps the wait near
// the holder's save.
bool lockWhenFree(QLockFile& lock, const QString& path, const ScanListFile::Timings& timings)
{
    lock.setStaleLockTime(0);
    QDeadlineTimer notice(timings.lockWaitNoticeMs);
    bool noticed = false;
    for (;;) {
        if (lock.tryLock(0))
            return true;
        if (lock.error() != QLockFile::LockFailedError)
            return false;
        qint64 pid = 0;
        QString host;
        if (!holderRuns(lock, &pid, &host) && lockFileAgeMs(lock.fileName()) > timings.uncheckableLockMs) {
            qWarning().noquote() << "[Plugsift] Taking over a scan list lock whose holder cannot be checked:" << path;
            lock.removeStaleLockFile();
            continue;
        }
        if (!noticed && notice.hasExpired()) {
            noticed = true;
            qWarning().noquote() << QStringLiteral("[Plugsift] Still waiting for the scan list lock, held by process %1 on %2:")
                                        .arg(pid)
                                        .arg(host.isEmpty() ? QStringLiteral("?") : host)
                                 << path;
        }
        QThread::msleep(2);
    }
}

} // namespace

ScanListFile::ScanListFile(ScanLibrary& library)
    : ScanListFile(library, defaultPath(), Timings())
{
}

ScanListFile::ScanListFile(ScanLibrary& library, QString path)
    : ScanListFile(library, std::move(path), Timings())
{
}

ScanListFile::ScanListFile(ScanLibrary& library, QString path, Timings timings)
    : m_library(library), m_path(std::move(path)), m_timings(timings)
{
}

QString ScanListFile::defaultPath()
{
    return ConfigFolder::root() + QStringLiteral("/VstScanList.json");
}

QString ScanListFile::dedupKey(const QJsonObject& plugin)
{
    QString name = plugin.value(QLatin1String("name")).toString().trimmed();
    if (name.isEmpty())
        name = plugin.value(QLatin1String("descriptiveName")).toString().trimmed();
    QString path = QDir::fromNativeSeparators(plugin.value(QLatin1String("filePath")).toString().trimmed());
    if (path.isEmpty())
        path = QDir::fromNativeSeparators(plugin.value(QLatin1String("fileOrIdentifier")).toString().trimmed());
    if (path.isEmpty())
        return QString();
    return path + QChar(0) + name;
}

ScanListFile::ExportResult ScanListFile::fetchExport(QByteArray* text, QString* parseError, QJsonObject* exported)
{
    int needed = 0;
    for (int attempt = 0; attempt < kExportAttempts; ++attempt) {
        needed = m_library.exportScanList(nullptr, 0);
        if (needed <= 1) {
            qDebug().noquote() << QStringLiteral("[Plugsift] exportScanListJson returned no data, needed=%1").arg(needed);
            return ExportResult::Nothing;
        }
        // Exactly the size asked for: nothing past it is ever read.
        std::vector<char> buffer(std::size_t(needed), '\0');
        const int got = m_library.exportScanList(buffer.data(), needed);
        if (got < needed) {
            qWarning().noquote() << QStringLiteral("[Plugsift] exportScanListJson write failed, needed=%1").arg(needed);
            return ExportResult::Failed;
        }
        const std::size_t length = qstrnlen(buffer.data(), uint(needed));
        if (length == std::size_t(needed))
            continue; // no NUL: the text grew past the buffer since the size query
        *text = QByteArray(buffer.data(), qsizetype(length));
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(*text, &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            *exported = doc.object();
            parseError->clear();
            return ExportResult::Text;
        }
        // A library that reports a size above the buffer cut its text short:
        // that is a changed size, not an export to keep as it is.
        if (got > needed)
            continue;
        *parseError = error.error == QJsonParseError::NoError ? QStringLiteral("not an object") : error.errorString();
        return ExportResult::Text;
    }
    qWarning().noquote() << QStringLiteral("[Plugsift] exportScanListJson size kept changing, needed=%1").arg(needed);
    return ExportResult::Failed;
}

void ScanListFile::save()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "[Plugsift] Failed to create scan list directory:" << folder;
        return;
    }

    QByteArray text;
    QString parseError;
    QJsonObject exported;
    if (fetchExport(&text, &parseError, &exported) != ExportResult::Text)
        return;
    const bool parsed = parseError.isEmpty();
    if (!parsed)
        qWarning().noquote() << "[Plugsift] Failed to parse exported scan JSON:" << parseError + QStringLiteral(", writing raw export");

    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lockWhenFree(lock, m_path, m_timings)) {
        qWarning().noquote() << "[Plugsift] Failed to lock scan list:" << m_path;
        return;
    }
    saveLocked(text, parsed, exported);
}

void ScanListFile::saveLocked(const QByteArray& rawText, bool parsed, const QJsonObject& exported)
{
    if (!parsed) {
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(rawText) != rawText.size() || !file.commit())
            qWarning().noquote() << "[Plugsift] Failed to save scan list:" << m_path;
        return;
    }

    QJsonArray merged;
    QSet<QString> keys;
    const auto add = [&](const QJsonArray& plugins) {
        for (const QJsonValue& value : plugins) {
            if (!value.isObject())
                continue;
            const QJsonObject plugin = value.toObject();
            const QString key = dedupKey(plugin);
            if (key.isEmpty() || keys.contains(key))
                continue;
            keys.insert(key);
            merged.append(plugin);
        }
    };
    // A previous file that is missing or not an object contributes nothing.
    const JsonFile::ReadResult previous = JsonFile::readObject(m_path);
    if (previous.status == JsonFile::Status::Ok)
        add(previous.object.value(QLatin1String("plugins")).toArray());
    const QJsonArray exportedPlugins = exported.value(QLatin1String("plugins")).toArray();
    add(exportedPlugins);

    if (merged.isEmpty()) {
        qDebug().noquote() << QStringLiteral("[Plugsift] No plugins to save, exported=%1").arg(exportedPlugins.size());
        return;
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("plugins"), merged);
    if (!JsonFile::writeObject(m_path, root)) {
        qWarning().noquote() << "[Plugsift] Failed to save scan list:" << m_path;
        return;
    }
    qDebug().noquote() << QStringLiteral("[Plugsift] Saved scan list to %1 plugins=%2").arg(m_path).arg(merged.size());
}
