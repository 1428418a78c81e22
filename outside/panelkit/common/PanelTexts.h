#pragma once

#include <QString>

namespace Panelkit {

// Every user text of the library, in English and Chinese; text() answers in
// the current language. Why a pad's file gave no clip is said by the decoder's
// own table (AudioFileOutcomeText), which the program shares. GUI thread only.
class PanelTexts
{
public:
    enum Id {
        // settings panel
        PanelTitle,
        Close,
        Device,
        Model,
        NoDevice,
        AudioSection,
        SampleRate,
        BufferSize,
        Samples,           // %1 samples
        BufferLatency,
        Milliseconds,      // %1 ms
        ShowLatency,
        SafeMode,
        StereoBind,        // %1 + %2
        Switching,
        MonitorSection,
        MicMonitor,
        OtgMonitorVolume,
        MicToOtgRecording,
        On,
        Off,
        Percent,           // %1 %
        RecordingSection,
        Inputs12,
        Inputs34,
        Recording,
        Idle,
        FirmwareSection,
        PcFirmware,
        OtgFirmware,
        FirmwareUpdate,
        FirmwareUpdateNew,
        FirmwareUpdateTip,
        FirmwareUpdateNewTip,
        Unknown,
        // sound pad
        PadTitle,
        PadEmpty,
        PadDecoding,
        PadReady,
        PadPlaying,
        PadPaused,
        PadSettings,
        StopAll,
        Stream,
        Chat,
        Mute,
        MutePad,
        Linked,
        Levels,
        PadUnavailable,
        // preset dialog
        PresetTitle,       // Pad %1
        PresetFile,
        PresetNoFile,
        PresetChoose,
        PresetLoop,
        PresetClear,
        PresetChooseTitle,
        PresetFilter,
        Count
    };

    static QString text(Id id);
};

}  // namespace Panelkit
