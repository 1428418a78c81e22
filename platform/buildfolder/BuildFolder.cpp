#include "BuildFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <mutex>
#include <string>

namespace BuildFolder {

const char* path(const char* relativeToBuild)
{
    static std::mutex lock;
    // Nodes never move: each text handed out stays where it is.
    static std::map<std::string, QByteArray> resolved;
    const std::lock_guard<std::mutex> hold(lock);
    auto it = resolved.find(relativeToBuild);
    if (it == resolved.end()) {
        // The program's own file, not QCoreApplication's idea of it, which
        // needs the application object.
        static const QString buildFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()
                                           + QStringLiteral("/..");
        const QString path = QDir::cleanPath(buildFolder + QLatin1Char('/') + QFile::decodeName(relativeToBuild));
        it = resolved.emplace(relativeToBuild, QFile::encodeName(path)).first;
    }
    return it->second.constData();
}

} // namespace BuildFolder
