/*
 * Picks the input by substring tests on the channel name.
 */
#include "ChannelInput.h"

ChannelInput ChannelInput::forChannelName(const QString& channelName)
{
    if (channelName.contains(QLatin1String("OTG"), Qt::CaseInsensitive))
        return {3, true};
    // Tested before the looser "In" and "2" check, which "In 1/2" would pass too.
    if (channelName.contains(QLatin1String("In 1/2"), Qt::CaseInsensitive))
        return {1, true};
    if (channelName.contains(QLatin1String("In"), Qt::CaseInsensitive) && channelName.contains(QLatin1Char('2')))
        return {2, false};
    return {1, false};
}
