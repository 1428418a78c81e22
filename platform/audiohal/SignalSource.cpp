/*
 * Produces test signals whose samples depend on the absolute frame number and not on earlier
 * calls, so a stretch rendered in pieces equals the same stretch rendered at once. The static
 * factories return shared, immutable sources; their classes stay private to the code here.
 * renderAdd() mixes any of them through the virtual render().
 */
#include "SignalSource.h"

#include <algorithm>
#include <cmath>

namespace ahal {

SignalSource::~SignalSource() = default;

void SignalSource::renderAdd(int64_t firstFrame, uint32_t frames, double rate, uint32_t channels, float* out,
                             float* scratch) const
{
    // render() overwrites its target, so the signal goes to scratch first. scratch needs room for
    // frames x channels floats and must not overlap out.
    render(firstFrame, frames, rate, channels, scratch);
    const size_t n = size_t(frames) * channels;
    for (size_t i = 0; i < n; ++i)
        out[i] += scratch[i];
}

namespace {

class Silence final : public SignalSource
{
public:
    void render(int64_t, uint32_t frames, double, uint32_t channels, float* out) const override
    {
        std::fill(out, out + size_t(frames) * channels, 0.0f);
    }
};

class Dc final : public SignalSource
{
public:
    Dc(float l, float r) : m_left(l), m_right(r) {}
    void render(int64_t, uint32_t frames, double, uint32_t channels, float* out) const override
    {
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < channels; ++c)
                *out++ = c == 1 ? m_right : m_left;
    }

private:
    float m_left, m_right;
};

class Ramp final : public SignalSource
{
public:
    // A period of 0 becomes 1, which keeps the modulo defined and yields constant 0.
    explicit Ramp(uint32_t period) : m_period(std::max<uint32_t>(period, 1)) {}
    void render(int64_t firstFrame, uint32_t frames, double, uint32_t channels, float* out) const override
    {
        for (uint32_t f = 0; f < frames; ++f) {
            int64_t n = (firstFrame + f) % int64_t(m_period);
            // The remainder takes the sign of the frame number, so negative frames are shifted up:
            // with period 4, frame -1 gives -1, then 3, and the sample 0.75.
            if (n < 0)
                n += m_period;
            const float v = float(double(n) / double(m_period));
            for (uint32_t c = 0; c < channels; ++c)
                *out++ = v;
        }
    }

private:
    uint32_t m_period;
};

class Sine final : public SignalSource
{
public:
    Sine(double f, float a) : m_frequency(f), m_amplitude(a) {}
    void render(int64_t firstFrame, uint32_t frames, double rate, uint32_t channels, float* out) const override
    {
        // The phase comes from the frame number and is not accumulated, so no error builds up. At
        // 48000, 1000 Hz repeats after 48 frames and peaks at frame 12. A rate of 0 or less gives
        // silence.
        const double w = rate > 0 ? 2.0 * M_PI * m_frequency / rate : 0.0;
        for (uint32_t f = 0; f < frames; ++f) {
            const float v = m_amplitude * float(std::sin(w * double(firstFrame + f)));
            for (uint32_t c = 0; c < channels; ++c)
                *out++ = v;
        }
    }

private:
    double m_frequency;
    float m_amplitude;
};

class Looped final : public SignalSource
{
public:
    Looped(std::vector<float> data, uint32_t ch) : m_data(std::move(data)), m_channels(std::max<uint32_t>(ch, 1))
    {
        // An incomplete last frame is left out: 7 samples in 2 channels make 3 frames.
        m_frames = m_data.size() / m_channels;
    }
    void render(int64_t firstFrame, uint32_t frames, double, uint32_t channels, float* out) const override
    {
        for (uint32_t f = 0; f < frames; ++f) {
            // An empty buffer plays zeros; the modulo below would divide by zero.
            if (m_frames == 0) {
                for (uint32_t c = 0; c < channels; ++c)
                    *out++ = 0.0f;
                continue;
            }
            int64_t n = (firstFrame + f) % int64_t(m_frames);
            if (n < 0)
                n += int64_t(m_frames);
            const float* frame = m_data.data() + size_t(n) * m_channels;
            for (uint32_t c = 0; c < channels; ++c)
                *out++ = frame[c % m_channels];
        }
    }

private:
    std::vector<float> m_data;
    uint32_t m_channels;
    size_t m_frames = 0;
};

} // namespace

std::shared_ptr<const SignalSource> SignalSource::silence() { return std::make_shared<Silence>(); }
std::shared_ptr<const SignalSource> SignalSource::dc(float l, float r) { return std::make_shared<Dc>(l, r); }
std::shared_ptr<const SignalSource> SignalSource::ramp(uint32_t p) { return std::make_shared<Ramp>(p); }
std::shared_ptr<const SignalSource> SignalSource::sine(double f, float a) { return std::make_shared<Sine>(f, a); }
std::shared_ptr<const SignalSource> SignalSource::buffer(std::vector<float> d, uint32_t ch)
{
    return std::make_shared<Looped>(std::move(d), ch);
}

} // namespace ahal
