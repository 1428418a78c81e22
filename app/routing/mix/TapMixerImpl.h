#pragma once

#include "AppTap.h"
#include "AudioTypes.h"
#include "ChannelState.h"
#include "CommandQueue.h"
#include "HwInputSrc.h"
#include "MixSnapshot.h"
#include "PadVoice.h"
#include "SerialQueue.h"
#include "SnapshotDomain.h"
#include "TapMixer.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The mixer's state, in two halves.
//
// The control half: the atomics, lists and maps below, changed by control
// threads under the data mutexes (each held only for a copy, a look-up or an
// insertion). After every change that the output cycle must follow, the
// changing call publishes a new MixSnapshot built from this half.
//
// The real-time half: the published snapshot, which the output cycle loads
// once per cycle inside a read guard of `domain`; per-object state the cycle
// itself moves (ring counters, voice positions, peaks) in atomics; commands
// in a lock-free queue. No IO thread ever takes one of the mutexes here, and
// old snapshots are freed on control threads only.
struct TapMixer::Impl
{
    Impl(ahal::AudioHal& hal, VirtualDeviceRouter& router, MacAudioRecorder& recorder, const std::string& label);
    ~Impl();

    // Output control.
    void ensureR2Output();
    void stopR2Output();
    void shutdown();
    void startup();
    void switchTask();
    void ensureR2OutputLocked();
    void stopR2OutputLocked();

    // Control threads: builds a snapshot of the control half and makes the
    // output cycle use it from its next cycle on. Takes publishMutex, then
    // the data mutexes one at a time; callers hold none of them.
    void publish();

    // Look-ups (control threads).
    std::vector<std::shared_ptr<AppTap>> snapshot() const;
    std::shared_ptr<ChannelState> chan(const std::string& name); // caller holds channelMutex
    // Inputs 1..4 exist from construction; these mark one present and
    // return it (null for another number).
    std::shared_ptr<HwInputSrc> hwChan(int n);
    std::shared_ptr<HwInputSrc> hwChanRaw(int n);
    // The input when it is present; null otherwise.
    std::shared_ptr<HwInputSrc> findHw(int n) const;
    std::shared_ptr<HwInputSrc> findHwRaw(int n) const;
    std::shared_ptr<PadVoice> padVoice(int pad) const;
    std::shared_ptr<PadVoice> recPlayVoice(int channel) const;
    std::vector<std::shared_ptr<PadVoice>> padSnapshot() const;

    // Taps.
    // Appends a captured application to the tap list and publishes; with
    // ensureChannel the channel gets its state (gains 1, no mutes) if new.
    void appendTap(std::shared_ptr<AppTap> tap, bool ensureChannel = false);
    void destroyTap(const std::shared_ptr<AppTap>& tap);
    void applyTapRate(const AppTap& tap, double rate);

    // Commands the output cycle carries out at its start.
    struct Command
    {
        enum Kind : int { DiscardTapBacklogs };
        Kind kind;
    };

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

    // Hardware inputs 1..4 (index 0..3), processed and raw, made once.
    std::array<std::shared_ptr<HwInputSrc>, 4> hwInputs;
    std::array<std::shared_ptr<HwInputSrc>, 4> hwInputsRaw;
    std::atomic<bool> hwBind{false};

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

    // The real-time half.
    std::mutex publishMutex;
    SnapshotDomain domain;
    Published<MixSnapshot> mixState;
    CommandQueue<Command, 64> commands;

    // The output cycle's scratch, made once (see OutputMixBlock).
    struct Scratch;
    std::unique_ptr<Scratch> scratch;
};
