#include "ConfigFolder.h"

#include <QDir>

QString ConfigFolder::root()
{
    return QDir::homePath() + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2");
}

QString ConfigFolder::deviceFolderName(const QString& deviceName)
{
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
