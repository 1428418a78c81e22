#pragma once

#include "AudioChannelInfo.h"

#include <QList>
#include <QString>

// The mixer's fixed channel sets: the interface's hardware inputs by input
// channel count, the two bus outputs, the three application channels and the
// effects-return channels, and the stereo binding of In 1 and In 2. Channel
// ids: 1 to 4 hardware input channels (In 1, In 2, OTG left and right), 100
// to 105 application channels, 200 to 203 bus outputs, -1 no right channel.
// Any thread; pure functions.
class ChannelSets
{
public:
    ChannelSets() = delete;

    // "In 1" from one input channel, "In 2" from two, "OTG Input 1/2" from four.
    static QList<AudioChannelInfo> hardwareInputs(int inputChannelCount);
    // "Stream Input" and "Chat Input".
    static QList<AudioChannelInfo> busOutputs();
    // "Playback 1/2", "Playback 3/4", "Playback 5/6".
    static QList<AudioChannelInfo> applicationChannels();
    // "Fx 1/2" (the sound pad), "Fx 3", "Fx 4", "Fx 3/4", "Fx 5/6", with the
    // ids of the hardware input each one serves.
    static QList<AudioChannelInfo> effectsReturns();
    // Rewrites a hardware list in place: bound, "In 1" becomes "In 1/2" and
    // "In 2" goes; unbound, "In 1/2" becomes "In 1" and a fresh "In 2"
    // follows it. A missing "OTG Input 1/2" is appended for four channels.
    static void bindInputs(QList<AudioChannelInfo>& list, bool bind, int inputChannelCount);
    // The application channel of an id 100..105; empty for any other id.
    static QString virtualChannelName(int channelId);
};
