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
// and rec-play voices and the output IO block on the interface.
//
// Threads. Every call below is for control threads (the main thread, the
// mixer's own switch queue, a pooled task) unless it says otherwise; they
// may block briefly on the mixer's control-side mutexes. A change takes
// effect from the output IO block's next cycle: the control side publishes
// an immutable snapshot of what the cycle reads, and the IO threads never
// take a lock, allocate or make a system call. The calls marked "capture
// thread" are safe on a real-time thread.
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
    double sampleRate() const; // any thread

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
    //
    // Control thread, before capture starts: makes the input's processed and
    // raw sources exist for the mix, as the first push of samples otherwise
    // does. The level engine calls it for every input it will push, so the
    // set of inputs the mix sees does not change while capture runs. Numbers
    // other than 1..4 are ignored.
    void createHardwareInput(int input);
    // Capture thread: appends the input's samples after its insert chain
    // (processed) or before any processing (raw). Lock-free and
    // allocation-free, whether or not createHardwareInput was called; one
    // capture thread per input and kind.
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
    // Drops what the taps have buffered; the output cycle does it at the
    // start of its next cycle.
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
    // The same with a whole clip of interleaved left/right samples that the
    // mixer keeps as it is, without a copy.
    void recPlayLoad(int channel, std::vector<float> interleavedLR, double rate);
    void recPlayStart(int channel, bool loop, bool restart);
    void recPlayStop(int channel);
    void recPlayStopAll();
    bool recPlayIsPlaying(int channel) const;
    // Capture thread: the same answer from the state the output cycle reads,
    // without a lock or an allocation.
    bool recPlayIsPlayingNow(int channel) const;
    double recPlayProgress(int channel) const;
    float recPlayTakePeak(int channel);

    void shutdown();
    void startup();

    // The insert chains run on rec-play audio; null passes it through.
    // Returns once no output cycle still uses the processor it replaced, so
    // that one may then be destroyed; the current one must outlive the mixer
    // or be replaced first.
    void setInsertProcessor(InsertProcessor* processor);

    struct Impl;
    Impl& impl() { return *d; }

private:
    std::unique_ptr<Impl> d;
};
