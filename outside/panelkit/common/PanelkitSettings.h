#pragma once

namespace Panelkit {

// The library's own keys in the settings store the host shares with it
// (organisation "Tonebench", application "SoundPad"). The host reads them:
// the pad's last volumes and mute when it has no mixer state yet, and the
// latency display switch when it builds the device information map.
// GUI thread only.
class PanelkitSettings
{
public:
    static constexpr int DefaultStreamVolume = 45;
    static constexpr int DefaultChatVolume = 65;

    // Volumes bounded to 0..100.
    static int streamVolume();
    static int chatVolume();
    static void setStreamVolume(int volume);
    static void setChatVolume(int volume);
    static void setSoundMute(bool muted);
    static void setLatencyDisplay(bool visible);
};

}  // namespace Panelkit
