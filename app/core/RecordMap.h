#pragma once

#include "AudioChannelInfo.h"
#include "VstInfo.h"

#include <QVariantMap>

// The QML-facing map form of the shared records. Missing keys take fixed
// defaults; a channel map never carries "recordingPath".
class RecordMap
{
public:
    RecordMap() = delete;

    static QVariantMap toMap(const VstInfo& info);
    static QVariantMap toMap(const AudioChannelInfo& info);
    static VstInfo fromMapVst(const QVariantMap& map);
    static AudioChannelInfo fromMapChannel(const QVariantMap& map);
};
