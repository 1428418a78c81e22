#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ahal {
class AudioHal;
}
class InsertProcessor;
class MacAudioRecorder;
class VirtualDeviceRouter;

// The process-wide real-time mixer: gains, mutes and routes of the stream and
// chat buses, the captured applications, the hardware inputs, the sound-pad
// and rec-play voices and the output IO block on the interface. Control calls
// come from the main thread; the IO threads read atomics and take the mixer's
// mutexes only to copy or look up a shared pointer.
class TapMixer
{
public:
    static TapMixer& shared();
    // The reverse-DNS label of the switch queue and of the tap aggregate UIDs.
    static const char* defaultLabel();

    // For tests and tools: a mixer over explicit collaborators, which must
    // outlive it.
    TapMixer(ahal::AudioHal& hal, VirtualDeviceRouter& router, MacAudioRecorder& recorder,
             const std::string& label = defaultLabel());
    ~TapMixer();
    TapMixer(const TapMixer&) = delete;
    TapMixer& operator=(const TapMixer&) = delete;

    // Output device and rate.
    void setR2Device(unsigned deviceId);
    void setSampleRate(double rate);
    double sampleRate() const;

    // Application channels.
    void setVolume(const std::string& channel, int volume, bool stream);
    void setMute(const std::string& channel, bool mute, bool stream);
    void readPeak(const std::string& channel, float& left, float& right);
    std::vector<std::string> activeChannels() const;

    // Buses and routes.
    void setRoute(bool stream, bool otg, bool on);
    void clearRouteForDawMode();
    void restoreRouteAfterDawMode();
    bool isDawMode() const;
    void setMasterVolume(int volume, bool stream);
    void setMasterMute(bool mute, bool stream);
    bool isMasterMuteStream() const;
    bool isMasterMuteChat() const;
    void readOutputPeak(float& streamLeft, float& streamRight, float& chatLeft, float& chatRight);

    // Hardware inputs 1..4 ("In 1", "In 2", OTG left, OTG right).
    void pushHardwareInput(int input, const float* samples, unsigned count);
    void pushHardwareInputRaw(int input, const float* samples, unsigned count);
    void setHardwareInputVolume(int input, int volume, bool stream);
    void setHardwareInputMute(int input, bool mute, bool stream);
    void setHardwareInputBind(bool bind);

    // Captured applications.
    bool assign(const std::string& channel, unsigned processObject);
    void unassign(const std::string& channel);
    void unassignProc(unsigned processObject);
    bool isAssigned(const std::string& channel) const;
    void resetTapRingBuffers();

    // Sound pad.
    void soundPadLoad(int pad, const float* interleavedLR, unsigned frames);
    void soundPadPlay(int pad, bool loop, bool restart);
    void soundPadPause(int pad);
    void soundPadStopAll();
    bool soundPadIsPlaying(int pad) const;
    double soundPadProgress(int pad) const;
    void setSoundPadVolume(int volume, bool stream);
    void setSoundPadMute(bool mute, bool stream);
    void readSoundPadPeak(float& left, float& right);

    // Rec-play voices on input channels 1..3.
    void recPlayStreamBegin(int channel, unsigned long long totalFrames, double rate);
    void recPlayAppend(int channel, const float* interleavedLR, unsigned frames);
    void recPlayFinish(int channel);
    void recPlayLoad(int channel, const float* interleavedLR, unsigned frames, double rate);
    void recPlayStart(int channel, bool loop, bool restart);
    void recPlayStop(int channel);
    void recPlayStopAll();
    bool recPlayIsPlaying(int channel) const;
    double recPlayProgress(int channel) const;
    float recPlayTakePeak(int channel);

    void shutdown();
    void startup();

    // The insert chains run on rec-play audio; null passes it through. The
    // processor must outlive the mixer or be cleared first.
    void setInsertProcessor(InsertProcessor* processor);

    struct Impl;
    Impl& impl() { return *d; }

private:
    std::unique_ptr<Impl> d;
};
