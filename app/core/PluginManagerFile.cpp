/*
 * Converts plug-in lists, chain orders, scan folders and the catalogue to and from JSON, and reads
 * and writes the file that holds them. Entries without a usable path or key are dropped rather
 * than reported, and plug-in lists keep the first entry for each key. Order maps are read in
 * several shapes but written in one. A rewrite starts from the whole existing root object, so a
 * writer changes just its own members.
 */
#include "PluginManagerFile.h"

#include "ConfigFolder.h"
#include "JsonCodec.h"
#include "JsonFile.h"
#include "VstProtocol.h"

#include <QJsonValue>
#include <QSet>
#include <QVariantMap>

namespace {
const char* const kLog = "[ConfigManager]";

// A QString can carry a NUL in the middle, where a C string would end. The conversions to JSON use
// this to keep such paths and keys out of the file.
bool hasNul(const QString& s)
{
    return s.contains(QChar(u'\0'));
}
} // namespace

QString PluginManagerFile::path()
{
    return ConfigFolder::root() + QStringLiteral("/PluginManagerConfig.json");
}

// Drops the read status, so an empty result can mean a missing or a broken file. Code that will
// write the object back should start from readForRewrite, which tells them apart.
QJsonObject PluginManagerFile::readPluginManagerJson()
{
    return JsonFile::readObject(path()).object;
}

bool PluginManagerFile::writePluginManagerJson(const QJsonObject& root)
{
    return JsonFile::writeObject(path(), root);
}

bool PluginManagerFile::readForRewrite(QJsonObject& root)
{
    const JsonFile::ReadResult read = JsonFile::readObject(path());
    root = read.object;
    // A missing file is not among these cases: the first write simply starts from an empty object.
    // An empty result from setAside counts as failure and stops the writer before it replaces the
    // unusable file.
    if (read.status == JsonFile::Status::Invalid || read.status == JsonFile::Status::Unreadable)
        return !JsonFile::setAside(path(), kLog).isEmpty();
    return true;
}

bool PluginManagerFile::writePluginHalf(const QList<VstInfo>& vstList, const OrderMaps& orderMaps)
{
    QJsonObject root;
    // Nothing has been written when this fails, so the file on disk keeps its content.
    if (!readForRewrite(root))
        return false;
    root.insert(QStringLiteral("favoriteVst"), vstListToJson(vstList));
    root.insert(QStringLiteral("vstIndex"), vstIndexMapsToJson(orderMaps));
    return writePluginManagerJson(root);
}

QJsonArray PluginManagerFile::vstListToJson(const QList<VstInfo>& vstList)
{
    QJsonArray out;
    QSet<QString> seen;
    for (const VstInfo& info : vstList) {
        const QString path = info.vstFilePath.trimmed();
        if (path.isEmpty() || hasNul(path))
            continue;
        const QString key = VstProtocol::plugbayPluginKey(path, info.vstName);
        // The first entry for a key wins, so the order of the input decides which duplicate is
        // kept.
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        QJsonObject o = JsonCodec::toJson(info);
        // Replaces the path set by toJson with the trimmed one, the same text the key was built
        // from.
        o.insert(QStringLiteral("vstFilePath"), path);
        out.append(o);
    }
    return out;
}

// Writes each channel as an array of objects: channel "A" with "p|n" at 2 becomes "A": [{"vstKey":
// "p|n", "vstIndex": 2}]. The array follows the hash's arbitrary order; the position in the chain
// is in "vstIndex" alone.
QJsonObject PluginManagerFile::vstIndexMapsToJson(const OrderMaps& orderMaps)
{
    QJsonObject out;
    for (auto ch = orderMaps.cbegin(); ch != orderMaps.cend(); ++ch) {
        if (ch.key().trimmed().isEmpty() || hasNul(ch.key()))
            continue;
        QJsonArray entries;
        for (auto it = ch.value().cbegin(); it != ch.value().cend(); ++it) {
            const QString key = it.key().trimmed();
            // A key without "|" is not a complete plug-in key; vstIndexMapsFromJson would take it
            // for a bare path.
            if (key.isEmpty() || hasNul(key) || !key.contains(QLatin1Char('|')))
                continue;
            QJsonObject entry;
            entry.insert(QStringLiteral("vstKey"), key);
            entry.insert(QStringLiteral("vstIndex"), it.value());
            entries.append(entry);
        }
        // A channel left without valid entries is omitted instead of being written as an empty
        // array.
        if (!entries.isEmpty())
            out.insert(ch.key(), entries);
    }
    return out;
}

// Adds to names without clearing it, so several arrays can be collected in turn; for a repeated
// path the later name wins. Run it before vstIndexMapsFromJson, which needs the names to complete
// entries that hold just a path.
void PluginManagerFile::collectVstNameMap(const QJsonArray& array, NameMap& names)
{
    for (const QJsonValue& v : array) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QString path = o.value(QStringLiteral("vstFilePath")).toString().trimmed();
        const QString name = o.value(QStringLiteral("vstName")).toString().trimmed();
        if (!path.isEmpty() && !name.isEmpty())
            names.insert(path, name);
    }
}

// Accepts two shapes per channel: an array of entries, or an object whose members map a key to a
// position. In both, a bare path is completed with its name from names. Given names {"p": "n"},
// the member "p": 2 is stored under the key built from "p" and "n", with position 2. A path
// without a known name is skipped, as no key can be built for it.
PluginManagerFile::OrderMaps PluginManagerFile::vstIndexMapsFromJson(const QJsonObject& object,
                                                                     const NameMap& names)
{
    OrderMaps out;
    for (auto ch = object.constBegin(); ch != object.constEnd(); ++ch) {
        const QString channel = ch.key().trimmed();
        if (channel.isEmpty())
            continue;
        const QJsonValue value = ch.value();
        QHash<QString, int> map;
        if (value.isArray()) {
            for (const QJsonValue& e : value.toArray()) {
                if (!e.isObject())
                    continue;
                const QJsonObject entry = e.toObject();
                QString key = entry.value(QStringLiteral("vstKey")).toString().trimmed();
                // "vstKey" takes precedence; the path is looked at only when that is missing or
                // blank.
                if (key.isEmpty()) {
                    const QString path = entry.value(QStringLiteral("vstFilePath")).toString().trimmed();
                    if (path.isEmpty() || !names.contains(path))
                        continue;
                    key = VstProtocol::plugbayPluginKey(path, names.value(path));
                }
                if (key.isEmpty() || !key.contains(QLatin1Char('|')))
                    continue;
                // A missing or non-numeric position becomes 0. If a key occurs twice in the
                // channel, the last entry wins.
                map.insert(key, entry.value(QStringLiteral("vstIndex")).toInt(0));
            }
        } else if (value.isObject()) {
            const QJsonObject members = value.toObject();
            for (auto m = members.constBegin(); m != members.constEnd(); ++m) {
                QString key = m.key().trimmed();
                if (key.isEmpty())
                    continue;
                if (!key.contains(QLatin1Char('|'))) {
                    if (!names.contains(key))
                        continue;
                    key = VstProtocol::plugbayPluginKey(key, names.value(key));
                    // A built key is checked as well, so each key in the result contains "|", as
                    // vstIndexMapsToJson demands.
                    if (!key.contains(QLatin1Char('|')))
                        continue;
                }
                map.insert(key, m.value().toInt(0));
            }
        } else {
            continue;
        }
        if (!map.isEmpty())
            out.insert(channel, map);
    }
    return out;
}

// Keeps the order and any duplicates. An element that is not a map turns into an empty map, has no
// folder and is skipped.
QJsonArray PluginManagerFile::scanPathsToJson(const QVariantList& scanPaths)
{
    QJsonArray out;
    for (const QVariant& v : scanPaths) {
        const QVariantMap m = v.toMap();
        const QString folder = m.value(QStringLiteral("scanPath")).toString().trimmed();
        if (folder.isEmpty() || hasNul(folder))
            continue;
        QJsonObject o;
        o.insert(QStringLiteral("dirName"), m.value(QStringLiteral("dirName")).toString());
        o.insert(QStringLiteral("scanPath"), folder);
        o.insert(QStringLiteral("isCheck"), m.value(QStringLiteral("isCheck"), false).toBool());
        out.append(o);
    }
    return out;
}

// Only the members named below reach the file; anything else in the map is lost. A new member must
// be added here and in catalogFromJson to survive saving and loading.
QJsonArray PluginManagerFile::catalogToJson(const QVariantList& catalogPlugins)
{
    QJsonArray out;
    QSet<QString> seen;
    for (const QVariant& v : catalogPlugins) {
        const QVariantMap m = v.toMap();
        const QString path = m.value(QStringLiteral("vstFilePath")).toString().trimmed();
        if (path.isEmpty() || hasNul(path))
            continue;
        const QString name = m.value(QStringLiteral("vstName")).toString();
        const QString key = VstProtocol::plugbayPluginKey(path, name);
        // The first entry wins as a whole, so a later duplicate cannot change its "isFavorite".
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        QJsonObject o;
        o.insert(QStringLiteral("vstName"), name);
        o.insert(QStringLiteral("vstFilePath"), path);
        o.insert(QStringLiteral("fileName"), m.value(QStringLiteral("fileName")).toString());
        o.insert(QStringLiteral("vendor"), m.value(QStringLiteral("vendor")).toString());
        o.insert(QStringLiteral("format"), m.value(QStringLiteral("format")).toString());
        o.insert(QStringLiteral("bitsType"), m.value(QStringLiteral("bitsType"), 0).toInt());
        o.insert(QStringLiteral("isFavorite"), m.value(QStringLiteral("isFavorite"), false).toBool());
        out.append(o);
    }
    return out;
}

// A member absent from the file arrives as an undefined value, which is no array, and gives an
// empty list.
QVariantList PluginManagerFile::scanPathsFromJson(const QJsonValue& value)
{
    QVariantList out;
    if (!value.isArray())
        return out;
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QString folder = o.value(QStringLiteral("scanPath")).toString().trimmed();
        if (folder.isEmpty())
            continue;
        QVariantMap m;
        m.insert(QStringLiteral("dirName"), o.value(QStringLiteral("dirName")).toString());
        m.insert(QStringLiteral("scanPath"), folder);
        m.insert(QStringLiteral("isCheck"), o.value(QStringLiteral("isCheck")).toBool(false));
        out.append(m);
    }
    return out;
}

// Repeats the path and duplicate checks of catalogToJson, since the file may hold entries that did
// not come from it. Only the path and key can reject an object; other members that are missing or
// of the wrong type become an empty text, 0 or false.
QVariantList PluginManagerFile::catalogFromJson(const QJsonValue& value)
{
    QVariantList out;
    if (!value.isArray())
        return out;
    QSet<QString> seen;
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QString path = o.value(QStringLiteral("vstFilePath")).toString().trimmed();
        if (path.isEmpty())
            continue;
        const QString name = o.value(QStringLiteral("vstName")).toString();
        const QString key = VstProtocol::plugbayPluginKey(path, name);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        QVariantMap m;
        m.insert(QStringLiteral("vstName"), name);
        m.insert(QStringLiteral("vstFilePath"), path);
        m.insert(QStringLiteral("fileName"), o.value(QStringLiteral("fileName")).toString());
        m.insert(QStringLiteral("vendor"), o.value(QStringLiteral("vendor")).toString());
        m.insert(QStringLiteral("format"), o.value(QStringLiteral("format")).toString());
        m.insert(QStringLiteral("bitsType"), o.value(QStringLiteral("bitsType")).toInt(0));
        m.insert(QStringLiteral("isFavorite"), o.value(QStringLiteral("isFavorite")).toBool(false));
        out.append(m);
    }
    return out;
}
