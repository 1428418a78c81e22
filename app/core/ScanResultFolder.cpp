#include "ScanResultFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(const QString& what, const QString& path)
{
    return what + QLatin1Char(' ') + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// The base folder itself is followed through links (XDG_RUNTIME_DIR may be one).
bool isPrivateBase(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Creates one folder 0700, or makes sure an existing one is ours alone.
bool makePrivateFolder(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *error = systemError(QStringLiteral("cannot create"), path);
        return false;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        *error = systemError(QStringLiteral("cannot inspect"), path);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("not a folder (or a link): ") + path;
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *error = QStringLiteral("folder owned by another user: ") + path;
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        *error = systemError(QStringLiteral("cannot restrict"), path);
        return false;
    }
    return true;
}

// The folder's path and the one above it that is ours too, made or not;
// both empty without a base folder.
struct FolderPaths
{
    QString top;
    QString folder;
};

FolderPaths folderPaths()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString top = QStringLiteral("ToneBench");
    if (!isPrivateBase(base)) {
        base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        top = QStringLiteral("ToneBench-%1").arg(::geteuid());
    }
    base = QDir::fromNativeSeparators(base);
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return {};
    const QString topPath = (base == QLatin1String("/") ? QString() : base) + QLatin1Char('/') + top;
    return {topPath, topPath + QStringLiteral("/VstScan")};
}

} // namespace

QString ScanResultFolder::prepare(QString* error)
{
    const FolderPaths paths = folderPaths();
    QString why;
    if (paths.folder.isEmpty() || !makePrivateFolder(paths.top, &why) || !makePrivateFolder(paths.folder, &why)) {
        if (error)
            *error = why.isEmpty() ? QStringLiteral("no temporary folder") : why;
        return QString();
    }
    return paths.folder;
}

void ScanResultFolder::removeIfEmpty()
{
    const FolderPaths paths = folderPaths();
    if (paths.folder.isEmpty())
        return;
    // rmdir takes only an empty folder, and never what a link points to: a
    // folder with a file in it, or one that is not a folder, stays as it is.
    ::rmdir(QFile::encodeName(paths.folder).constData());
    ::rmdir(QFile::encodeName(paths.top).constData());
}

QString ScanResultFolder::fileName(qint64 pid, qint64 msecsSinceEpoch)
{
    return QStringLiteral("vstscan_%1_%2.jsonl").arg(pid).arg(msecsSinceEpoch);
}

bool ScanResultFolder::isWorkerResultFile(const QString& path, qint64 pid)
{
    if (path.isEmpty() || pid <= 0 || !QDir::isAbsolutePath(path))
        return false;
    const QFileInfo info(path);
    const QRegularExpression name(QStringLiteral("^vstscan_%1_\\d+\\.jsonl$").arg(pid));
    if (!name.match(info.fileName()).hasMatch())
        return false;
    const QString folder = prepare();
    if (folder.isEmpty())
        return false;
    // Compare real folders, so neither "..", links in the path nor a second
    // spelling of the folder can point the reader anywhere else.
    const QString own = QFileInfo(folder).canonicalFilePath();
    const QString given = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (own.isEmpty() || given != own)
        return false;
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
        && st.st_uid == ::geteuid();
}

void ScanResultFolder::removeWorkerResultFiles(qint64 pid)
{
    if (pid <= 0)
        return;
    const QString folder = prepare();
    if (folder.isEmpty())
        return;
    const QStringList names = QDir(folder).entryList({QStringLiteral("vstscan_%1_*.jsonl").arg(pid)},
                                                     QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (isWorkerResultFile(path, pid))
            QFile::remove(path);
    }
}
