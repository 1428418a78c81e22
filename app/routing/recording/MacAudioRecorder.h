#pragma once

#include <memory>
#include <string>
#include <vector>

class RecSession;

// Records audio from real-time threads into 16-bit stereo WAV files, one
// recording per numbered slot, and reads such files back.
// Slots: 1..3 the hardware inputs, 10 headphone mix, 11 OTG mix, 12 stream
// feed, 13 chat feed.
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

    // Real-time producers; nothing when the slot does not record.
    void feedMono(int slot, const float* samples, unsigned count);
    void feedStereo(int slot, const float* left, const float* right, unsigned count);

    int recordDurationMs(int slot) const;
    float takePeak(int slot);

    static unsigned wavHeaderInfo(const std::string& path, double* rate);
    static unsigned decodeWavChunkToFloatLR(const std::string& path, unsigned long long startFrame,
                                            unsigned frameCount, std::vector<float>& out, double* rate);
    static unsigned decodeWavToFloatLR(const std::string& path, std::vector<float>& out, double* rate);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
