#pragma once

#include "VstInfo.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>

// "PluginManagerConfig.json": scan folders, plug-in catalogue, the plug-ins
// offered for insertion ("favoriteVst") and each channel's plug-in order
// ("vstIndex"). Two writers share the file by reading it, replacing their own
// members and writing it back; members they do not own survive unchanged.
// Stateless helpers; the configuration store does the locking.
class PluginManagerFile
{
public:
    PluginManagerFile() = delete;

    // channel name -> plug-in key -> position in the channel's chain
    using OrderMaps = QHash<QString, QHash<QString, int>>;
    // trimmed file path -> trimmed plug-in name (completes legacy order keys)
    using NameMap = QHash<QString, QString>;

    // The file's path; creates no folder.
    static QString path();

    // The root object, or an empty object when missing, unreadable or invalid.
    static QJsonObject readPluginManagerJson();

    // Writes the root object; creates no folder.
    static bool writePluginManagerJson(const QJsonObject& root);

    // The object a writer starts from. A file that exists but cannot be used
    // is set aside first so the members the writer does not own can be
    // recovered; false (nothing to write over) when that fails.
    static bool readForRewrite(QJsonObject& root);

    // Reads the file, replaces "favoriteVst" and "vstIndex", writes it back.
    static bool writePluginHalf(const QList<VstInfo>& vstList, const OrderMaps& orderMaps);

    static QJsonArray vstListToJson(const QList<VstInfo>& vstList);
    static QJsonObject vstIndexMapsToJson(const OrderMaps& orderMaps);
    static void collectVstNameMap(const QJsonArray& array, NameMap& names);
    static OrderMaps vstIndexMapsFromJson(const QJsonObject& object, const NameMap& names);

    // The QML shapes of the scan folders and catalogue, to and from the file.
    static QJsonArray scanPathsToJson(const QVariantList& scanPaths);
    static QJsonArray catalogToJson(const QVariantList& catalogPlugins);
    static QVariantList scanPathsFromJson(const QJsonValue& value);
    static QVariantList catalogFromJson(const QJsonValue& value);
};
