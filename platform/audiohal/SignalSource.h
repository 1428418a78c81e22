#pragma once

// A signal as a pure function of the absolute frame index, so a tap and the
// application's own device can read the same timeline and the results can be
// compared sample by sample. render() never allocates.

#include <cstdint>
#include <memory>
#include <vector>

namespace ahal {

class SignalSource
{
public:
    virtual ~SignalSource();

    // Writes frames x channels interleaved samples for frames
    // [firstFrame, firstFrame + frames) at the given rate.
    virtual void render(int64_t firstFrame, uint32_t frames, double rate, uint32_t channels, float* out) const = 0;
    // Adds the same samples onto out.
    void renderAdd(int64_t firstFrame, uint32_t frames, double rate, uint32_t channels, float* out,
                   float* scratch) const;

    static std::shared_ptr<const SignalSource> silence();
    // Channel 0 gets left, channel 1 right, further channels left. Use binary
    // fractions (0.5, 0.25) when results are compared exactly.
    static std::shared_ptr<const SignalSource> dc(float left, float right);
    // (n mod period) / period on every channel: exposes drops, repeats and offsets.
    static std::shared_ptr<const SignalSource> ramp(uint32_t period);
    // amplitude * sin(2 pi frequency n / rate) on every channel.
    static std::shared_ptr<const SignalSource> sine(double frequency, float amplitude);
    // A looped interleaved buffer of its own channel count; channel c of the
    // output reads channel (c mod bufferChannels).
    static std::shared_ptr<const SignalSource> buffer(std::vector<float> interleaved, uint32_t bufferChannels);
};

using SignalSourcePtr = std::shared_ptr<const SignalSource>;

} // namespace ahal
