#pragma once

#include "AudioChannelInfo.h"
#include "PluginManagerFile.h"
#include "VstInfo.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

// "KelvoToneBenchConfig.json" in a device's folder: its channels, device
// information map, headphone and OTG statuses, solo channel, default input and
// output, and audio mode. Older files also hold the plug-in list ("vsts") and
// per-channel order ("vstIndex"); they are read and never written again.
class DeviceConfigFile
{
public:
    DeviceConfigFile() = delete;

    // Everything the store keeps per device.
    struct State
    {
        QHash<QString, AudioChannelInfo> channels;
        QList<VstInfo> vstList;
        QHash<QString, int> vstIndexByKey; // plug-in key -> position
        PluginManagerFile::OrderMaps orderMaps;
        QVariantMap asioInfo;
        int headphoneStatus = 0;
        int otgStatus = 0;
        QString soloChannel;
        QString defaultInput;
        QString defaultOutput;
        int audioMode = 0;
    };

    // The device file's root object (the plug-in list and order are not part of it).
    static QJsonObject toJson(const State& state);

    // Decodes a device file's root together with the plug-in manager file's
    // root. An empty device root gives a device without channels whose
    // plug-in list and order still come from the manager file.
    static State fromJson(const QJsonObject& deviceRoot, const QJsonObject& managerRoot);

private:
    static void loadVstList(const QJsonArray& source, State& state);
};
