/*
 * Forms the program's paths as plain strings, creating no folder, and checks a device's folder
 * name against the file system's limit. The path and the check share one cleaning step, so the
 * name measured is the name used.
 */
#include "ConfigFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <unistd.h>

QString ConfigFolder::root()
{
    return QDir::homePath() + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2");
}

QString ConfigFolder::deviceFolderName(const QString& deviceName)
{
    // "../x" becomes the single name ".._x" below, so dots matter just when they are the whole
    // name.
    if (deviceName == QLatin1String(".") || deviceName == QLatin1String(".."))
        return QStringLiteral("_");
    QString out = deviceName;
    for (QChar& ch : out) {
        const char16_t u = ch.unicode();
        if (u == u'/' || u == u'\\' || u == u':' || u < 0x20 || u == 0x7f)
            ch = QLatin1Char('_');
    }
    return out;
}

QString ConfigFolder::deviceFolder(const QString& deviceName)
{
    return root() + QLatin1Char('/') + deviceFolderName(deviceName);
}

int ConfigFolder::maxNameBytes()
{
    // Ask about the deepest folder that exists: the root may not be made yet.
    QString folder = root();
    while (!folder.isEmpty() && !QFile::exists(folder))
        folder = QFileInfo(folder).path();
    const long max = folder.isEmpty() ? -1 : ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return max > 0 ? int(max) : NAME_MAX;
}

bool ConfigFolder::deviceFolderNameFits(const QString& deviceName, QString* why)
{
    // Counted in encoded bytes, not characters: 100 characters of three bytes each make 300, over
    // a limit of 255.
    const qsizetype bytes = QFile::encodeName(deviceFolderName(deviceName)).size();
    const int max = maxNameBytes();
    if (bytes <= max)
        return true;
    if (why) {
        *why = QStringLiteral("the folder name of device \"%1\" is %2 bytes long, the file system takes at most %3")
                   .arg(deviceName)
                   .arg(bytes)
                   .arg(max);
    }
    return false;
}
