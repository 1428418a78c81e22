/*
 * Pure lookups and comparisons on channel rows. A row delivered by the device is first merged with
 * its saved counterpart. The effective mutes are then worked out from the merged flags, and the
 * content comparison tells whether anything worth updating has changed.
 */
#include "ChannelRowRules.h"

QString ChannelRowRules::fxChannelFor(const QString& inputName)
{
    const auto has = [&inputName](const char* part) { return inputName.contains(QLatin1String(part)); };
    // The order of the tests matters: "OTG Input 1/2" also contains "In", "1" and "2", and "In
    // 1/2" also passes both single tests, so the narrower names must be tried first.
    if (has("OTG") && has("Input") && has("1"))
        return QStringLiteral("Fx 5/6");
    if (has("In") && has("1") && has("2"))
        return QStringLiteral("Fx 3/4");
    if (has("In") && has("1"))
        return QStringLiteral("Fx 3");
    if (has("In") && has("2"))
        return QStringLiteral("Fx 4");
    return QString();
}

bool ChannelRowRules::effectiveStreamMute(const AudioChannelInfo& row)
{
    return !row.isVisible || row.allMute || row.streamMute;
}

bool ChannelRowRules::effectiveChatMute(const AudioChannelInfo& row)
{
    return !row.isVisible || row.allMute || row.chatMute;
}

AudioChannelInfo ChannelRowRules::mergeWithSaved(const AudioChannelInfo& delivered, const AudioChannelInfo& saved)
{
    // Starting from the saved copy keeps names, gains, mutes, solo and link; only the fields
    // assigned below follow the device.
    AudioChannelInfo merged = saved;
    merged.leftChannelId = delivered.leftChannelId;
    merged.rightChannelId = delivered.rightChannelId;
    merged.isBind = delivered.isBind;
    merged.isInput = delivered.isInput;
    merged.isVirtual = delivered.isVirtual;
    merged.isVisible = saved.isVisible && delivered.isVisible;
    return merged;
}

bool ChannelRowRules::sameShownContent(const AudioChannelInfo& a, const AudioChannelInfo& b)
{
    // Gains are compared exactly, without a tolerance. A new field that a strip shows must be
    // added here, or its changes will pass as equal.
    return a.channelName == b.channelName && a.bindAliasName == b.bindAliasName
        && a.leftAliasName == b.leftAliasName && a.rightAliasName == b.rightAliasName
        && a.leftChannelId == b.leftChannelId && a.rightChannelId == b.rightChannelId
        && a.streamGain == b.streamGain && a.chatGain == b.chatGain && a.outputGain == b.outputGain
        && a.allMute == b.allMute && a.streamMute == b.streamMute && a.chatMute == b.chatMute
        && a.isSolo == b.isSolo && a.isVisible == b.isVisible && a.isLink == b.isLink && a.isBind == b.isBind
        && a.isInput == b.isInput && a.isVirtual == b.isVirtual;
}
