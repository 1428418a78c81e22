/*
 * Turns a build-relative path into a cleaned absolute one, worked out at the first request for
 * each text and then served from a map under the lock.
 */
#include "BuildPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <mutex>
#include <string>

namespace tbtest {

const char* buildPath(const char* relativeToBuild)
{
    static std::mutex lock;
    // Nodes never move: each text handed out stays where it is.
    static std::map<std::string, QByteArray> resolved;
    const std::lock_guard<std::mutex> hold(lock);
    auto it = resolved.find(relativeToBuild);
    if (it == resolved.end()) {
        // For a program at /b/bin/t, canonicalPath() gives /b/bin, and cleanPath() below folds
        // "/b/bin/../x" into "/b/x".
        static const QString buildFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()
                                           + QStringLiteral("/..");
        const QString path = QDir::cleanPath(buildFolder + QLatin1Char('/') + QFile::decodeName(relativeToBuild));
        it = resolved.emplace(relativeToBuild, QFile::encodeName(path)).first;
    }
    return it->second.constData();
}

} // namespace tbtest
