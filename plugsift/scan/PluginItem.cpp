/*
 * Turns a library record into the JSON object the worker reports and into the key that tells it
 * apart. Both read the path through pathText and the name through text, so they agree on the
 * spelling.
 */
#include "PluginItem.h"

#include "VstProtocol.h"

int PluginItem::archToBitsType(const QString& arch)
{
    const QString a = arch.trimmed().toLower();
    const bool has32 = a.contains(QLatin1String("32"));
    const bool has64 = a.contains(QLatin1String("64"));
    // Tested before either width alone: "32/64" gives 3, "x86_64" gives 2, and "x86" gives 1 only
    // as the whole text.
    if (has32 && has64)
        return 3;
    if (has64 || a == QLatin1String("x64"))
        return 2;
    if (has32 || a == QLatin1String("x86"))
        return 1;
    return 0;
}

QJsonObject PluginItem::toJson(const VstPluginInfo& record)
{
    const QString arch = text(record.arch);
    QJsonObject item;
    item.insert(QStringLiteral("name"), text(record.name));
    item.insert(QStringLiteral("format"), text(record.format));
    item.insert(QStringLiteral("arch"), arch);
    item.insert(QStringLiteral("vendor"), text(record.vendor));
    item.insert(QStringLiteral("fileName"), pathText(record.fileName));
    item.insert(QStringLiteral("filePath"), pathText(record.filePath));
    item.insert(QStringLiteral("bitsType"), archToBitsType(arch));
    return item;
}

QString PluginItem::reportKey(const VstPluginInfo& record)
{
    return VstProtocol::plugbayPluginKey(pathText(record.filePath), text(record.name));
}
