/*
 * Turns a device's state into one JSON root and rebuilds it from two, its own and the plug-in
 * manager's. Reading takes channels and settings from the device root alone, while the plug-in
 * list and order prefer the manager root and fall back to the device root. The list is filtered
 * and renumbered first; then names are gathered from the same source array plus the catalogue,
 * because decoding the order maps needs them. No state is kept between calls.
 */
#include "DeviceConfigFile.h"

#include "AudioMode.h"
#include "JsonCodec.h"
#include "VstProtocol.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

#include <algorithm>

QJsonObject DeviceConfigFile::toJson(const State& s)
{
    QJsonObject channels;
    for (auto it = s.channels.cbegin(); it != s.channels.cend(); ++it) {
        // A blank name is not written, matching fromJson, which drops such entries on reading.
        if (it.key().trimmed().isEmpty())
            continue;
        channels.insert(it.key(), JsonCodec::toJson(it.value()));
    }
    QJsonObject root;
    root.insert(QStringLiteral("channels"), channels);
    root.insert(QStringLiteral("asio"), QJsonObject::fromVariantMap(s.asioInfo));
    root.insert(QStringLiteral("headphoneStatus"), s.headphoneStatus);
    root.insert(QStringLiteral("otgStatus"), s.otgStatus);
    root.insert(QStringLiteral("soloChannel"), s.soloChannel);
    root.insert(QStringLiteral("defaultinput"), s.defaultInput);
    root.insert(QStringLiteral("defaultoutput"), s.defaultOutput);
    root.insert(QStringLiteral("audioMode"), s.audioMode);
    return root;
}

// Filters the entries, sorts them by their stored index and renumbers from 0 without gaps. Stored
// indexes 5, -1, 5 come out as the -1 entry at 0, then the two 5s in file order at 1 and 2.
void DeviceConfigFile::loadVstList(const QJsonArray& source, State& state)
{
    QList<VstInfo> kept;
    QSet<QString> seen;
    for (const QJsonValue& v : source) {
        if (!v.isObject())
            continue;
        VstInfo info = JsonCodec::fromJsonVst(v.toObject());
        const QString path = info.vstFilePath.trimmed();
        // A plug-in whose file is absent at load time is left out of the list, so later positions
        // close up.
        if (path.isEmpty() || path.contains(QChar(u'\0')) || !QFileInfo::exists(path))
            continue;
        const QString key = VstProtocol::plugbayPluginKey(path, info.vstName);
        // Of two entries with the same key the first in the file wins; a second would make the
        // list and the index map disagree.
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        // The trimmed path was used for the key above, so it must also be the one stored, or the
        // key computed again after sorting could differ.
        info.vstFilePath = path;
        kept.append(info);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const VstInfo& a, const VstInfo& b) { return a.vstIndex < b.vstIndex; });
    for (int i = 0; i < kept.size(); ++i) {
        kept[i].vstIndex = i;
        state.vstIndexByKey.insert(VstProtocol::plugbayPluginKey(kept[i].vstFilePath, kept[i].vstName), i);
    }
    state.vstList = kept;
}

DeviceConfigFile::State DeviceConfigFile::fromJson(const QJsonObject& device, const QJsonObject& manager)
{
    State s;
    const QJsonValue channels = device.value(QStringLiteral("channels"));
    if (channels.isObject()) {
        const QJsonObject obj = channels.toObject();
        for (auto it = obj.constBegin(); it != obj.constEnd(); ++it) {
            // Names are trimmed, so two keys differing only in outer spaces end as one channel,
            // the one visited later.
            const QString name = it.key().trimmed();
            if (name.isEmpty() || !it.value().isObject())
                continue;
            s.channels.insert(name, JsonCodec::fromJsonChannel(it.value().toObject()));
        }
    }

    const QJsonArray catalog = manager.value(QStringLiteral("catalogPlugins")).toArray();
    QJsonArray chosen;
    // An array under "favoriteVst" is chosen even when empty, and the manager's "vsts" is then not
    // looked at. An empty choice falls through to the device's own list.
    if (manager.value(QStringLiteral("favoriteVst")).isArray())
        chosen = manager.value(QStringLiteral("favoriteVst")).toArray();
    else if (manager.value(QStringLiteral("vsts")).isArray())
        chosen = manager.value(QStringLiteral("vsts")).toArray();
    const QJsonArray legacy = device.value(QStringLiteral("vsts")).toArray();
    const QJsonArray& used = chosen.isEmpty() ? legacy : chosen;
    loadVstList(used, s);

    PluginManagerFile::NameMap names;
    // Names come from the unfiltered array, so entries that loadVstList dropped still take part in
    // decoding the order.
    PluginManagerFile::collectVstNameMap(used, names);
    PluginManagerFile::collectVstNameMap(catalog, names);
    // One source supplies the whole order: an object in the manager root, even an empty one, hides
    // the device's, and the two are not merged.
    if (manager.value(QStringLiteral("vstIndex")).isObject())
        s.orderMaps = PluginManagerFile::vstIndexMapsFromJson(manager.value(QStringLiteral("vstIndex")).toObject(), names);
    else if (device.value(QStringLiteral("vstIndex")).isObject())
        s.orderMaps = PluginManagerFile::vstIndexMapsFromJson(device.value(QStringLiteral("vstIndex")).toObject(), names);

    s.asioInfo = device.value(QStringLiteral("asio")).toObject().toVariantMap();
    s.headphoneStatus = device.value(QStringLiteral("headphoneStatus")).toInt(0);
    s.otgStatus = device.value(QStringLiteral("otgStatus")).toInt(0);
    s.soloChannel = device.value(QStringLiteral("soloChannel")).toString();
    s.defaultInput = device.value(QStringLiteral("defaultinput")).toString();
    s.defaultOutput = device.value(QStringLiteral("defaultoutput")).toString();
    s.audioMode = AudioMode::fromValue(device.value(QStringLiteral("audioMode")).toInt(0));
    return s;
}
