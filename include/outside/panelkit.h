/* libPanelkit: the maker's widget library as ToneBench uses it: the settings
 * panel, the sound pad, their language, the sound pad's audio hook and the
 * register-write frame builder.
 *
 * Thread rules, which the callers rely on:
 *  - every constructor, function and setter here: the GUI (main) thread only;
 *  - every signal is emitted on the GUI thread, and only for a user's action
 *    on the widget or (the two firmware signals) a reply of the device; a
 *    setter never emits the matching signal, so the host can feed values
 *    back without loops;
 *  - the sound pad calls its PCM back end on the GUI thread.
 */
#ifndef PANELKIT_H
#define PANELKIT_H

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>

#if defined(PANELKIT_BUILDING)
#define PANELKIT_API __attribute__((visibility("default")))
#else
#define PANELKIT_API
#endif

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;

namespace Panelkit {

class SettingsPanelView;
class SoundPadView;

// 0 for an R1 device; any other value is shown as R2.
enum DeviceModel { R1 = 0, R2 = 1 };
// Any value other than English counts as Chinese.
enum Language { Chinese = 1, English = 2 };

// Switches the texts of every existing and future panel and pad. The
// widgets also re-read the language on a QEvent::LanguageChange.
PANELKIT_API void setLanguage(Language language);
// English (2) after setLanguage(English), otherwise Chinese (1).
PANELKIT_API Language getCurrentLanguage();

// The settings panel: device name and model, sample rate and buffer size
// choices with the buffer latency, latency display, safe mode and stereo
// bind switches, the monitor and recording states, the firmware versions and
// a button that asks the host for its firmware dialog.
// The firmware versions are read from the replies the device sends to
// version reads that others queue (registers 11..13 for the PC port, 16..18
// for the OTG port), through libPortwire's received-frame signal.
class PANELKIT_API MainParameterSettingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MainParameterSettingWidget(QWidget* parent = nullptr);
    ~MainParameterSettingWidget() override;

    void setDeviceName(const QString& name);
    void setDeviceModel(DeviceModel model);
    // The device information map: "supportedSampleRates" (doubles, Hz),
    // "currentSampleRate", "supportedSizes" (ints, frames), "preferredSize",
    // "isSafeMode", "isShowDelayTime", "isBind", "AliasName1", "AliasName2",
    // "deviceId". An empty map shows no device data.
    void setASIOInfo(QVariantMap info);
    // true: the hardware microphone monitor is on.
    void closeMicMonitor(bool isOpen);
    // Percentages, 0 or 100.
    void setOTGMonitorVol(short volume);
    void setMic2OTGRecVol(short volume);
    // While busy the rate and buffer choices are disabled.
    void setRateSwitchBusy(bool busy);
    void setStereoRecordingState(bool recording);
    void setStereoRecordingStateR4(bool recording12, bool recording34);
    // Marks the firmware button: the server offers a newer PC firmware.
    void setFirmwareUpdateAvailable(bool available);

signals:
    void safeModeStatusChanged(bool on);
    void ASIOLatencyStatusChanged(bool visible);
    void ASIOBufferMapChanged(int bufferSize);  // frames
    void samplingRateChanged(double rate);      // Hz
    void stereoBindStatusChanged(bool bound);
    // Dotted versions such as "1.2.3", never empty.
    void pcFirmwareVersionChanged(const QString& version);
    void otgFirmwareVersionChanged(const QString& version);
    // The user pressed the firmware button: the host opens its firmware dialog.
    void firmwareUpdateRequested();

private:
    SettingsPanelView* m_view;
};

// The sound pad: pads that load audio files (dropped or chosen in a pad's
// preset dialog), play, pause and stop them through the PCM back end, the
// stream and chat volumes and mutes, the mute of the whole pad and its
// levels. Drag-and-drop events sent to this widget land on the pad under the
// point; only local files are taken.
class PANELKIT_API MainSoundPadWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MainSoundPadWidget(QWidget* parent = nullptr);
    ~MainSoundPadWidget() override;

    void setLeftLevel(double level);   // 0..100
    void setRightLevel(double level);  // 0..100
    void setStreamVolume(int volume);  // 0..100
    void setChatVolume(int volume);    // 0..100
    void setStreamStatus(bool muted);
    void setChatStatus(bool muted);
    void setSoundMuteStatus(bool muted);
    void setVolumeLinkStatus(bool linked);
    // true: the pad is covered and takes no input.
    void setSoundPadHideStatus(bool hidden);
    // Ends an interaction in progress (a drag highlight, a pressed pad);
    // playback goes on.
    void endCurrentState();
    // Closes the preset dialog when it is open (presetDialogClosed follows).
    void closePresetDialog();

signals:
    void streamVolumeChanged(int volume);
    void chatVolumeChanged(int volume);
    void streamStatusChanged(bool muted);
    void chatStatusChanged(bool muted);
    void muteStatusChanged(bool muted);
    // Emitted before the preset dialog shows, and after it closed.
    void presetDialogOpening();
    void presetDialogClosed();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    SoundPadView* m_view;
};

// The sound pad's audio: decoded clips (48000 Hz, interleaved stereo floats)
// go to the host's mixer through these callbacks, all called on the GUI
// thread. Pads are numbered from 0. Until a back end is set, pads decode
// but play nothing.
class PANELKIT_API AudioManager
{
public:
    struct PcmBackend
    {
        // The samples are valid during the call only.
        std::function<void(int pad, const float* interleavedStereo, unsigned frames)> load;
        // restart: from the start; otherwise from where the pad was paused.
        std::function<void(int pad, bool loop, bool restart)> play;
        std::function<void(int pad)> pause;
        // Stops every pad and rewinds it.
        std::function<void()> stopAll;
        std::function<bool(int pad)> isPlaying;
        std::function<double(int pad)> progress;  // 0..1
    };

    // Once, before any sound pad exists; a later call replaces the back end.
    static void setPcmBackend(PcmBackend backend);
};

// The library's own builder of device request frames. It is a class of this
// library only: libFlashkit's helper of the same short name is another class.
class PANELKIT_API ControlMessages
{
public:
    static ControlMessages& getInstance();

    // One 65-byte random-write frame (command 3) that sets one register; the
    // caller queues it unchanged with KelvoHIDManager::DC_AddSendData.
    QByteArray sendRandomMessage(unsigned short address, short value);

    ControlMessages(const ControlMessages&) = delete;
    ControlMessages& operator=(const ControlMessages&) = delete;

private:
    ControlMessages() = default;
};

}  // namespace Panelkit

// The callers name these two without the namespace.
using Panelkit::AudioManager;
using Panelkit::ControlMessages;

#endif
