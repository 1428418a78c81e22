#pragma once

#include "AudioTypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class InsertProcessor;
class MacAudioRecorder;
class TapMixer;

// One input cycle of the level engine: for each input channel, or channel
// pair, of a rendered buffer list it feeds the raw signal to the mixer's raw
// input and to the recorder, runs it through the input's insert chain
// (unless that input's preview plays, which the mixer then runs instead),
// holds its peak and pushes the result into the mixer's input. Every second
// cycle of the process it publishes the held peaks for the main thread.
//
// Channels count from 1: "In 1", "In 2", then the OTG pair 3 and 4. In 1 and
// In 2 go as one stereo pair under 1 while bound; the OTG pair always goes
// under 3 when the device has at least four channels; every other channel
// goes alone. Recorder slots follow the channel numbers (a pair under its
// first), insert chains the physical inputs (1, 2, 3).
//
// Threads: made on a control thread; run() on the capture thread only, one
// call at a time, without allocating, logging, locking or any system call;
// setBound and the published peaks on any thread.
class InputCycle
{
public:
    static constexpr int kMaxChannels = int(ahal::kMaxBuffers);
    // A held peak below this reads as silence.
    static constexpr float kPeakFloor = 0.0005f;
    // Time constant of the held peaks' decay, in seconds.
    static constexpr double kDecaySeconds = 0.6;

    // Where the cycle hands the inputs; each must outlive the cycle.
    struct Sinks {
        TapMixer* mixer = nullptr;
        MacAudioRecorder* recorder = nullptr;
        InsertProcessor* inserts = nullptr;
    };

    // inputChannels: the device's input channels (at most kMaxChannels are
    // handled); scratchFrames: the longest channel a cycle may carry.
    InputCycle(const Sinks& sinks, int inputChannels, uint32_t scratchFrames);
    InputCycle(const InputCycle&) = delete;
    InputCycle& operator=(const InputCycle&) = delete;

    // Capture thread. list holds one buffer per input channel (each carrying
    // its own byte size), or a different number of buffers of which the
    // first is interleaved; frames and sampleRate give the cycle's length
    // for the peaks' decay.
    void run(const ahal::BufferList& list, uint32_t frames, double sampleRate);

    void setBound(bool bound) { m_bound.store(bound, std::memory_order_relaxed); }
    bool isBound() const { return m_bound.load(std::memory_order_relaxed); }
    int inputChannels() const { return m_channels; }

    // Any thread: how many times the peaks were published, and the peaks of
    // the last publication (linear amplitude, index = channel number - 1)
    // copied into peaks; returns how many were copied.
    uint64_t publications() const { return m_publications.load(std::memory_order_acquire); }
    int readPublished(float* peaks, int maxCount) const;

    // The factor a held peak falls by in a cycle of dt seconds without a
    // higher sample.
    static float decayFactor(double dt);

private:
    struct Pass;
    void mono(Pass& pass, int channel, float* samples, unsigned count);
    void pair(Pass& pass, int channel, float* left, float* right, unsigned count);
    void holdAndPush(const Pass& pass, int channel, const float* samples, unsigned count);
    bool previewPlays(int channel) const;
    void publish();

    Sinks m_sinks;
    int m_channels;
    uint32_t m_scratchFrames;
    std::unique_ptr<float[]> m_left;
    std::unique_ptr<float[]> m_right;
    std::array<float, kMaxChannels> m_held{};
    std::array<std::atomic<float>, kMaxChannels> m_published{};
    std::atomic<uint64_t> m_publications{0};
    std::atomic<bool> m_bound{false};
};
