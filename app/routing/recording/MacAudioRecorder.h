#pragma once

#include "SnapshotDomain.h"

#include <memory>
#include <string>
#include <vector>

class RecSession;
struct RecordingSlots;

// Records audio from real-time threads into 16-bit stereo WAV files, one
// recording per numbered slot, and reads such files back.
// Slots: 1..3 the hardware inputs, 10 headphone mix, 11 OTG mix, 12 stream
// feed, 13 chat feed.
//
// Threads. Starting, stopping and the duration and peak queries are for
// control threads. The feeds, isRecording and anyRecording may be called on
// any thread, real-time ones included: they read the slot table the control
// side publishes, without a lock, an allocation or a system call. The file
// readers may be called on any thread.
class MacAudioRecorder
{
public:
    static MacAudioRecorder& shared();

    MacAudioRecorder();
    ~MacAudioRecorder();

    bool startRecording(int slot, bool stereo, const std::string& path, double rate);
    void stopRecording(int slot);
    void stopAll();
    bool isRecording(int slot) const;
    bool anyRecording() const;

    // Real-time producers; nothing when the slot does not record. At most
    // one producer per slot.
    void feedMono(int slot, const float* samples, unsigned count);
    void feedStereo(int slot, const float* left, const float* right, unsigned count);

    // A producer's view of the slots for one cycle: feeding several slots
    // through it reads the slot table once. Lives on the producer's stack
    // for at most one cycle.
    class Feeder
    {
    public:
        explicit Feeder(MacAudioRecorder& recorder);
        Feeder(const Feeder&) = delete;
        Feeder& operator=(const Feeder&) = delete;

        void feedMono(int slot, const float* samples, unsigned count);
        void feedStereo(int slot, const float* left, const float* right, unsigned count);

    private:
        SnapshotDomain::ReadGuard m_guard;
        const RecordingSlots* m_slots;
    };

    int recordDurationMs(int slot) const;
    float takePeak(int slot);

    static unsigned wavHeaderInfo(const std::string& path, double* rate);
    static unsigned decodeWavChunkToFloatLR(const std::string& path, unsigned long long startFrame,
                                            unsigned frameCount, std::vector<float>& out, double* rate);
    static unsigned decodeWavToFloatLR(const std::string& path, std::vector<float>& out, double* rate);

    struct Impl;
    Impl& impl() { return *d; }

private:
    std::unique_ptr<Impl> d;
};
