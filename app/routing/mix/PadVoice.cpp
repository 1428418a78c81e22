#include "PadVoice.h"

#include <algorithm>
#include <cmath>

namespace {
// Brings a position that ran past the end back into the clip. A single
// subtraction is not enough when the step exceeds the clip or a shorter clip
// replaced a longer one mid-play.
double wrap(double p, double length)
{
    p = std::fmod(p, length);
    return p < 0 ? 0 : p;
}

// Where a position falls between two frames of an interleaved stereo clip.
// A position at or past the end holds the last frame; the frame after the
// last is the first only when looping.
struct Tap
{
    uint64_t k;
    uint64_t next;
    double f;

    Tap(double p, uint64_t totalFrames, bool looping)
        : k(uint64_t(p))
        , f(p - double(k))
    {
        if (k >= totalFrames) {
            k = totalFrames - 1;
            f = 0.0;
        }
        next = k + 1 < totalFrames ? k + 1 : (looping ? 0 : k);
    }

    // channel 0 is left, 1 is right.
    float at(const float* s, int channel) const
    {
        return float(double(s[2 * k + channel]) * (1.0 - f) + double(s[2 * next + channel]) * f);
    }
};
} // namespace

bool PadVoice::renderPad(unsigned frames, double step, float* left, float* right)
{
    const auto clip = samples();
    if (!clip || clip->size() < 2)
        return false;
    const uint64_t totalFrames = clip->size() / 2;
    const float* s = clip->data();
    const bool looping = loop.load();
    double p = position.load();
    unsigned i = 0;
    for (; i < frames; ++i) {
        if (p >= double(totalFrames)) {
            if (looping) {
                p = wrap(p, double(totalFrames));
            } else {
                playing.store(false);
                break;
            }
        }
        const Tap tap(p, totalFrames, looping);
        left[i] = tap.at(s, 0);
        right[i] = tap.at(s, 1);
        p += step;
    }
    std::fill(left + i, left + frames, 0.0f);
    std::fill(right + i, right + frames, 0.0f);
    position.store(p);
    return true;
}

bool PadVoice::substitute(unsigned frames, double mixerRate, float* left, float* right)
{
    const auto buffer = take();
    // A new take may be swapped in while this cycle runs: never read past
    // the storage of the take this cycle holds.
    const uint64_t w = buffer ? std::min(written.load(std::memory_order_acquire), buffer->capacityFrames) : 0;
    if (!playing.load() || !buffer || !buffer->data || w == 0)
        return false;
    const bool done = finished.load(std::memory_order_acquire);
    const float* s = buffer->data.get();
    double p = position.load();
    const bool looping = loop.load();
    const double step = mixerRate > 0 ? sourceRate.load() / mixerRate : 1.0;
    float largest = 0.0f;
    unsigned i = 0;
    for (; i < frames; ++i) {
        if (p >= double(w)) {
            if (looping) {
                p = wrap(p, double(w));
            } else if (done) {
                playing.store(false);
                break;
            } else {
                // The next chunk has not arrived: hold here and stay silent.
                p = double(w);
                break;
            }
        }
        const Tap tap(p, w, looping);
        const float l = tap.at(s, 0);
        left[i] = l;
        largest = std::max(largest, std::fabs(l));
        if (right) {
            const float r = tap.at(s, 1);
            right[i] = r;
            largest = std::max(largest, std::fabs(r));
        }
        p += step;
    }
    std::fill(left + i, left + frames, 0.0f);
    if (right)
        std::fill(right + i, right + frames, 0.0f);
    position.store(p);
    if (largest > peak.load())
        peak.store(largest);
    return true;
}
