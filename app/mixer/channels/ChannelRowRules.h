#pragma once

#include "AudioChannelInfo.h"

#include <QString>

// The rules the channel models apply to one row: which effects-return
// channel serves an input, what the mixer must hear as muted, how a channel
// delivered by the device control merges with the one saved for the device,
// and when a delivered row differs from the one shown. Any thread; pure
// functions.
class ChannelRowRules
{
public:
    ChannelRowRules() = delete;

    // "In 1" -> "Fx 3", "In 2" -> "Fx 4", "In 1/2" -> "Fx 3/4",
    // "OTG Input 1/2" -> "Fx 5/6"; empty for any other name. Case-sensitive
    // substring tests, first match wins.
    static QString fxChannelFor(const QString& inputName);

    // A hidden or all-muted channel is muted on both buses, whatever its own
    // bus mutes say.
    static bool effectiveStreamMute(const AudioChannelInfo& row);
    static bool effectiveChatMute(const AudioChannelInfo& row);

    // The saved channel wins, except for what only the device knows: the
    // ids, the bound, input and virtual flags. A channel is visible only
    // when both say so.
    static AudioChannelInfo mergeWithSaved(const AudioChannelInfo& delivered, const AudioChannelInfo& saved);

    // Equal in everything a strip shows or the mixer hears (levels and the
    // lists without a role do not count).
    static bool sameShownContent(const AudioChannelInfo& a, const AudioChannelInfo& b);
};
