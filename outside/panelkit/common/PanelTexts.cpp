/*
 * Looks up user texts in a table that has one row per id, with English and Chinese side by side.
 * The id is used directly as the row index, so the table must follow the enum exactly, and a
 * compile-time check enforces that. text() picks the column by the current language at the moment
 * of the call. A string already handed out does not change on a language switch, so a widget has
 * to ask again when it gets QEvent::LanguageChange.
 */
#include "common/PanelTexts.h"

#include "common/LanguageState.h"

namespace Panelkit {

namespace {

// One row of the table. Both texts need the same place markers, since the caller fills %1 and %2
// without knowing which language it got.
struct Pair
{
    PanelTexts::Id id;
    const char* english;
    const char* chinese;
};

// In the order of the ids; checked below.
constexpr Pair kTexts[] = {
    {PanelTexts::PanelTitle, "Control Panel", "控制面板"},
    {PanelTexts::Close, "Close", "关闭"},
    {PanelTexts::Device, "Device", "设备"},
    {PanelTexts::Model, "Model", "型号"},
    {PanelTexts::NoDevice, "No device connected", "未连接设备"},
    {PanelTexts::AudioSection, "Audio", "音频"},
    {PanelTexts::SampleRate, "Sample rate", "采样率"},
    {PanelTexts::BufferSize, "Buffer size", "缓冲区大小"},
    {PanelTexts::Samples, "%1 samples", "%1 采样点"},
    {PanelTexts::BufferLatency, "Buffer latency", "缓冲延迟"},
    {PanelTexts::Milliseconds, "%1 ms", "%1 毫秒"},
    {PanelTexts::ShowLatency, "Show latency in the main window", "在主窗口显示延迟"},
    {PanelTexts::SafeMode, "Safe mode", "安全模式"},
    {PanelTexts::StereoBind, "Stereo bind (%1 + %2)", "立体声绑定（%1 + %2）"},
    {PanelTexts::Switching, "Switching…", "正在切换…"},
    {PanelTexts::MonitorSection, "Monitoring", "监听"},
    {PanelTexts::MicMonitor, "Hardware mic monitor", "硬件麦克风监听"},
    {PanelTexts::OtgMonitorVolume, "OTG monitor volume", "OTG 监听音量"},
    {PanelTexts::MicToOtgRecording, "Mic to OTG recording", "麦克风到 OTG 录音"},
    {PanelTexts::On, "On", "开"},
    {PanelTexts::Off, "Off", "关"},
    {PanelTexts::Percent, "%1 %", "%1 %"},
    {PanelTexts::RecordingSection, "Stereo recording", "立体声录音"},
    {PanelTexts::Inputs12, "Inputs 1/2", "输入 1/2"},
    {PanelTexts::Inputs34, "Inputs 3/4", "输入 3/4"},
    {PanelTexts::Recording, "Recording", "录音中"},
    {PanelTexts::Idle, "Idle", "空闲"},
    {PanelTexts::FirmwareSection, "Firmware", "固件"},
    {PanelTexts::PcFirmware, "PC port", "PC 端口"},
    {PanelTexts::OtgFirmware, "OTG port", "OTG 端口"},
    {PanelTexts::FirmwareUpdate, "Firmware Update", "固件升级"},
    {PanelTexts::FirmwareUpdateNew, "Firmware Update  ● New", "固件升级  ● 新版本"},
    {PanelTexts::FirmwareUpdateTip, "Open the firmware update", "打开固件升级"},
    {PanelTexts::FirmwareUpdateNewTip, "A newer PC firmware is available", "有更新的 PC 固件"},
    {PanelTexts::Unknown, "Unknown", "未知"},
    {PanelTexts::PadTitle, "Sound Pad", "音效板"},
    {PanelTexts::PadEmpty, "Drop audio or click", "拖入音频或点击"},
    {PanelTexts::PadDecoding, "Decoding…", "正在解码…"},
    {PanelTexts::PadReady, "Ready", "就绪"},
    {PanelTexts::PadPlaying, "Playing", "播放中"},
    {PanelTexts::PadPaused, "Paused", "已暂停"},
    {PanelTexts::PadSettings, "Pad settings", "音效设置"},
    {PanelTexts::StopAll, "Stop all", "全部停止"},
    {PanelTexts::Stream, "Stream", "直播"},
    {PanelTexts::Chat, "Chat", "聊天"},
    {PanelTexts::Mute, "Mute", "静音"},
    {PanelTexts::MutePad, "Mute pad", "音效板静音"},
    {PanelTexts::Linked, "Linked", "已联动"},
    {PanelTexts::Levels, "Level", "电平"},
    {PanelTexts::PadUnavailable, "Sound pad unavailable", "音效板不可用"},
    {PanelTexts::PresetTitle, "Pad %1", "音效 %1"},
    {PanelTexts::PresetFile, "File", "文件"},
    {PanelTexts::PresetNoFile, "No file", "无文件"},
    {PanelTexts::PresetChoose, "Choose file…", "选择文件…"},
    {PanelTexts::PresetLoop, "Loop", "循环播放"},
    {PanelTexts::PresetClear, "Clear pad", "清空"},
    {PanelTexts::PresetChooseTitle, "Choose an audio file", "选择音频文件"},
    {PanelTexts::PresetFilter, "Audio files (*.wav *.mp3 *.m4a *.aac *.flac *.ogg *.opus *.aiff);;All files (*)",
     "音频文件 (*.wav *.mp3 *.m4a *.aac *.flac *.ogg *.opus *.aiff);;所有文件 (*)"},
};

// Compares the row's stored id with its position. If the row for Close were missing, Device (id 2)
// would sit at index 1 and the check would fail.
constexpr bool inIdOrder()
{
    for (int i = 0; i < int(sizeof(kTexts) / sizeof(kTexts[0])); ++i) {
        if (kTexts[i].id != i)
            return false;
    }
    // The loop can't notice rows missing at the end, as those present still match; comparing the
    // length with Count does.
    return sizeof(kTexts) / sizeof(kTexts[0]) == PanelTexts::Count;
}
// A new text needs an enum value before Count and a row at the same place in the table, or the
// build stops here.
static_assert(inIdOrder(), "one text per id, in the order of the ids");

}  // namespace

QString PanelTexts::text(Id id)
{
    // Keeps a value cast from an int, or Count itself, from indexing outside the table; the answer
    // is then a null string.
    if (id < 0 || id >= Count)
        return {};
    const Pair& p = kTexts[id];
    // The table holds plain char literals, so the compiler must store them as UTF-8 for the
    // Chinese texts to decode. Markers such as %1 are still in the result.
    return QString::fromUtf8(LanguageState::isEnglish() ? p.english : p.chinese);
}

}  // namespace Panelkit
