#include "VstProtocol.h"

#include <QDir>

namespace {
QString normalisedPath(const QString& path)
{
    return QDir::fromNativeSeparators(path.trimmed());
}
} // namespace

QString VstProtocol::plugbayPluginKey(const QString& filePath, const QString& name)
{
    const QString p = normalisedPath(filePath);
    const QString n = name.trimmed();
    if (p.isEmpty())
        return QString();
    if (n.isEmpty())
        return p;
    return p + QLatin1Char('|') + n;
}

QString VstProtocol::plugbayPluginFilePath(const QString& key)
{
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    return normalisedPath(bar < 0 ? key : key.left(bar));
}

QString VstProtocol::plugbayPluginName(const QString& key)
{
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return QString();
    return key.mid(bar + 1).trimmed();
}
