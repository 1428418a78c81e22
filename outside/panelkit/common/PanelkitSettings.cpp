/*
 * Reads and writes the sound pad's volumes, its mute and the latency switch through QSettings.
 * Nothing is cached here: each call opens the store anew. Volumes are bounded both when written
 * and when read, so a value that something else put in the store can't leave the range.
 */
#include "common/PanelkitSettings.h"

#include <QSettings>

#include <algorithm>

namespace Panelkit {

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad"));
}

int bounded(int volume)
{
    // 130 becomes 100 and -5 becomes 0.
    return std::clamp(volume, 0, 100);
}

}  // namespace

int PanelkitSettings::streamVolume()
{
    // The default of 45 applies when the key is missing; stored text that is not a number reads as
    // 0.
    return bounded(store().value(QStringLiteral("ui/stream_volume"), DefaultStreamVolume).toInt());
}

int PanelkitSettings::chatVolume()
{
    return bounded(store().value(QStringLiteral("ui/chat_volume"), DefaultChatVolume).toInt());
}

void PanelkitSettings::setStreamVolume(int volume)
{
    store().setValue(QStringLiteral("ui/stream_volume"), bounded(volume));
}

void PanelkitSettings::setChatVolume(int volume)
{
    store().setValue(QStringLiteral("ui/chat_volume"), bounded(volume));
}

void PanelkitSettings::setSoundMute(bool muted)
{
    store().setValue(QStringLiteral("ui/sound_mute"), muted);
}

void PanelkitSettings::setLatencyDisplay(bool visible)
{
    store().setValue(QStringLiteral("asio/statusDisplay"), visible);
}

}  // namespace Panelkit
