#pragma once

#include "AppTap.h"
#include "AudioTypes.h"
#include "ChannelState.h"
#include "HwInputSrc.h"
#include "PadVoice.h"
#include "SerialQueue.h"
#include "TapMixer.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The mixer's state. Atomics are read by the IO threads once per cycle; the
// four data mutexes guard only lists and maps and are held for a copy or a
// look-up. Output control (start, stop, switch) is serialised by its own
// mutex, which no IO thread ever takes.
struct TapMixer::Impl
{
    Impl(ahal::AudioHal& hal, VirtualDeviceRouter& router, MacAudioRecorder& recorder, const std::string& label);

    // Output control.
    void ensureR2Output();
    void stopR2Output();
    void shutdown();
    void startup();
    void switchTask();
    void ensureR2OutputLocked();
    void stopR2OutputLocked();

    // Look-ups.
    std::vector<std::shared_ptr<AppTap>> snapshot() const;
    void snapshotInto(std::vector<std::shared_ptr<AppTap>>& out) const;
    std::shared_ptr<ChannelState> chan(const std::string& name); // caller holds channelMutex
    std::shared_ptr<HwInputSrc> hwChan(int n);
    std::shared_ptr<HwInputSrc> hwChanRaw(int n);
    std::shared_ptr<HwInputSrc> findHw(int n) const;
    std::shared_ptr<HwInputSrc> findHwRaw(int n) const;
    std::shared_ptr<PadVoice> padVoice(int pad) const;
    std::shared_ptr<PadVoice> recPlayVoice(int channel) const;
    std::vector<std::shared_ptr<PadVoice>> padSnapshot() const;
    void padSnapshotInto(std::vector<std::shared_ptr<PadVoice>>& out) const;

    // Taps.
    void destroyTap(const std::shared_ptr<AppTap>& tap);
    void applyTapRate(const AppTap& tap, double rate);

    ahal::AudioHal& hal;
    VirtualDeviceRouter& router;
    MacAudioRecorder& recorder;
    const std::string label;
    std::atomic<InsertProcessor*> inserts{nullptr};

    std::atomic<uint32_t> outputDevice{0};
    ahal::IoProcId outputProc = 0;
    bool hasOutputProc = false;
    std::atomic<bool> outputRunning{false};
    std::atomic<double> sampleRate{48000.0};
    std::atomic<bool> routeStreamHp{false}, routeStreamOtg{false}, routeChatHp{false}, routeChatOtg{false};
    std::atomic<float> masterGainStream{1.0f}, masterGainChat{1.0f};
    std::atomic<bool> masterMuteStream{false}, masterMuteChat{false};
    std::atomic<bool> dawSnapshotValid{false};
    std::atomic<bool> savedStreamHp{false}, savedStreamOtg{false}, savedChatHp{false}, savedChatOtg{false};
    std::atomic<bool> savedMasterMuteStream{false}, savedMasterMuteChat{false};
    std::atomic<bool> dawMode{false};
    std::array<std::atomic<float>, 4> outputPeaks{}; // stream L, stream R, chat L, chat R

    mutable std::mutex padMutex;
    std::map<int, std::shared_ptr<PadVoice>> padVoices;
    std::atomic<float> padGainStream{1.0f}, padGainChat{1.0f};
    std::atomic<bool> padMuteStream{false}, padMuteChat{false};
    std::atomic<float> padPeakL{0.0f}, padPeakR{0.0f};

    mutable std::mutex recPlayMutex;
    std::map<int, std::shared_ptr<PadVoice>> recPlayVoices;

    mutable std::mutex hwMutex;
    std::map<int, std::shared_ptr<HwInputSrc>> hwInputs;
    std::atomic<bool> hwBind{false};
    std::map<int, std::shared_ptr<HwInputSrc>> hwInputsRaw;

    std::unique_ptr<SerialQueue> switchQueue;
    std::atomic<uint32_t> pendingOutputDevice{0};

    mutable std::mutex channelMutex;
    std::vector<std::shared_ptr<AppTap>> taps;
    std::map<std::string, std::shared_ptr<ChannelState>> channels;

    // Serialises ensure/stop of the output between the main thread and the
    // switch queue; `enabled` is cleared by shutdown so a queued switch
    // cannot bring the output back.
    std::mutex outputControl;
    bool enabled = true;
};
