#pragma once

#include <QString>

// The physical input a channel's insert list works on: the engine's chain,
// the recorder slot and the mixer's rec-play voice of its preview.
struct ChannelInput
{
    int input = 1; // 1 "In 1" or the bound "In 1/2", 2 "In 2", 3 the OTG pair
    bool stereo = false;

    // From the channel name, ignoring letter case: "OTG" gives 3 (stereo),
    // "In 1/2" gives 1 (stereo), a name with "In" and "2" gives 2, anything
    // else 1.
    static ChannelInput forChannelName(const QString& channelName);
};
