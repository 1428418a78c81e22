/*
 * Finds a folder that only the current user can reach. locate tries the runtime directory from the
 * environment first and falls back to a per-user folder under the temporary one; either must pass
 * isPrivate before its path is returned. The reason for each rejection is collected, so a failure
 * explains both attempts.
 */
#include "RuntimeFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString octalMode(mode_t mode)
{
    // Drops the file type bits and pads to three octal digits: a directory with st_mode 040755
    // gives "0755".
    return QStringLiteral("0%1").arg(mode & 07777, 3, 8, QLatin1Char('0'));
}

} // namespace

bool RuntimeFolder::isPrivate(const QString& path, QString* why)
{
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return fail(QStringLiteral("\"%1\" is not an absolute path").arg(path));
    struct stat st {};
    // lstat: a link would let whoever owns its target decide where the names go.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return fail(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (S_ISLNK(st.st_mode))
        return fail(QStringLiteral("%1 is a symbolic link").arg(path));
    if (!S_ISDIR(st.st_mode))
        return fail(QStringLiteral("%1 is not a directory").arg(path));
    // The owner can change the mode at will, so the permission bits below mean something only if
    // the owner is this user.
    if (st.st_uid != ::geteuid())
        return fail(QStringLiteral("%1 belongs to uid %2, not to uid %3")
                        .arg(path)
                        .arg(qulonglong(st.st_uid))
                        .arg(qulonglong(::geteuid())));
    // One bit for group or others is enough to fail: 0750 & 077 leaves 050, while 0700 leaves 0.
    if ((st.st_mode & 077) != 0)
        return fail(QStringLiteral("%1 has mode %2, others may reach it").arg(path, octalMode(st.st_mode)));
    return true;
}

QString RuntimeFolder::fallbackPath(const QString& tempFolder)
{
    // For uid 1000 and "/tmp" this gives "/tmp/tonebench-1000"; the uid keeps users of one
    // temporary folder apart.
    return tempFolder + QStringLiteral("/tonebench-") + QString::number(qulonglong(::geteuid()));
}

RuntimeFolder::Result RuntimeFolder::locate()
{
    Result result;
    QString runtimeProblem;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        if (isPrivate(runtime, &runtimeProblem)) {
            result.path = QDir::cleanPath(runtime);
            return result;
        }
    } else {
        // Not an error yet: the text is used only if the fallback fails as well.
        runtimeProblem = QStringLiteral("XDG_RUNTIME_DIR is not set");
    }

    const QString fallback = fallbackPath(QDir::tempPath());
    // mkdir with the final mode: the folder is never reachable by others,
    // not even for a moment. An existing one is checked below like any other.
    if (::mkdir(QFile::encodeName(fallback).constData(), 0700) != 0 && errno != EEXIST) {
        result.problem = QStringLiteral("%1; cannot create %2: %3")
                             .arg(runtimeProblem, fallback, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    QString fallbackProblem;
    if (!isPrivate(fallback, &fallbackProblem)) {
        result.problem = runtimeProblem + QStringLiteral("; ") + fallbackProblem;
        return result;
    }
    result.path = fallback;
    return result;
}
