/*
 * Turns catalogue maps into plug-in records in catalogue order, looking up what was stored before
 * under the same path-and-name key that byKey uses.
 */
#include "VstListBuilder.h"

#include "VstProtocol.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QVariantMap>

QString VstListBuilder::normalisedPath(const QString& path)
{
    return QDir::fromNativeSeparators(path.trimmed());
}

QHash<QString, VstInfo> VstListBuilder::byKey(const QList<VstInfo>& records)
{
    QHash<QString, VstInfo> hash;
    for (const VstInfo& record : records)
        hash.insert(VstProtocol::plugbayPluginKey(record.vstFilePath, record.vstName), record);
    return hash;
}

QList<VstInfo> VstListBuilder::build(const QVariantList& catalogMaps, const QHash<QString, VstInfo>& existing,
                                     const QString& crashKey, const PathExists& pathExists,
                                     const std::atomic<bool>* cancelled)
{
    QList<VstInfo> list;
    QSet<QString> produced;
    for (const QVariant& element : catalogMaps) {
        // A cancelled build returns an empty list, not a partial one; the caller has to look at
        // its own flag to tell this from a catalogue with no usable plug-in.
        if (cancelled && cancelled->load())
            return {};
        const QVariantMap map = element.toMap();
        const QString path = normalisedPath(map.value(QStringLiteral("vstFilePath")).toString());
        if (path.isEmpty() || !pathExists(path))
            continue;
        QString name = map.value(QStringLiteral("vstName")).toString().trimmed();
        if (name.isEmpty())
            name = QFileInfo(path).completeBaseName();
        const QString key = VstProtocol::plugbayPluginKey(path, name);
        // The first entry of a key wins, compared after the path is normalised and a missing name
        // filled in.
        if (produced.contains(key))
            continue;
        produced.insert(key);

        // Without a stored record this is a default VstInfo. Fields not set below, such as
        // vstIndex, keep their stored value.
        VstInfo record = existing.value(key);
        record.vstId = 0;
        record.vstName = name;
        record.vstFilePath = path;
        record.fileName = map.value(QStringLiteral("fileName")).toString();
        if (record.fileName.isEmpty())
            record.fileName = QFileInfo(path).fileName();
        record.vendor = map.value(QStringLiteral("vendor")).toString();
        record.format = map.value(QStringLiteral("format")).toString();
        record.bitsType = map.value(QStringLiteral("bitsType"), 0).toInt();
        record.vstView = false;
        // A stored 1 becomes 0 and a stored -1 stays, while the crash key gives -1 whatever was
        // stored. An empty crash key marks nothing.
        if (!crashKey.isEmpty() && crashKey.compare(key, Qt::CaseInsensitive) == 0)
            record.vstState = -1;
        else if (record.vstState != -1)
            record.vstState = 0;
        list.append(record);
    }
    return list;
}
