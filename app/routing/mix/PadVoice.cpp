#include "PadVoice.h"

#include "MixKernels.h"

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

// How many frames from position p on, taken `step` apart, lie before the
// clip's last frame, so that each has a following frame to interpolate
// towards and needs no check at all (at most `limit`).
unsigned interiorRun(double p, double step, uint64_t totalFrames, unsigned limit)
{
    const double last = double(totalFrames) - 1.0;
    if (limit == 0 || !(p < last))
        return 0;
    const double estimate = std::ceil((last - p) / step);
    unsigned n = estimate >= double(limit) ? limit : unsigned(estimate);
    // The estimate may be off by one either way through rounding; the loop
    // below takes p + j * step exactly as the run does.
    while (n > 0 && !(p + double(n - 1) * step < last))
        --n;
    while (n < limit && p + double(n) * step < last)
        ++n;
    return n;
}

// Linear interpolation between frame k and `next` of an interleaved stereo
// clip, in single precision.
inline float lerp(const float* s, int64_t k, int64_t next, float f, int channel)
{
    return s[2 * k + channel] * (1.0f - f) + s[2 * next + channel] * f;
}

// Frames of an interior run (see interiorRun): no end, no wrap, no branch
// per frame. A whole step from a whole position is a plain copy.
void renderRun(const float* s, double p, double step, unsigned n, float* left, float* right)
{
    if (step == 1.0 && p == std::floor(p)) {
        const float* from = s + 2 * int64_t(p);
        if (right) {
            MixKernels::deinterleave(from, n, left, right);
        } else {
            for (size_t j = 0; j < n; ++j)
                left[j] = from[2 * j];
        }
        return;
    }
    if (right) {
        for (size_t j = 0; j < n; ++j) {
            const double pj = p + double(j) * step;
            const int64_t k = int64_t(pj);
            const float f = float(pj - double(k));
            left[j] = lerp(s, k, k + 1, f, 0);
            right[j] = lerp(s, k, k + 1, f, 1);
        }
    } else {
        for (size_t j = 0; j < n; ++j) {
            const double pj = p + double(j) * step;
            const int64_t k = int64_t(pj);
            left[j] = lerp(s, k, k + 1, float(pj - double(k)), 0);
        }
    }
}

// One frame at the end of the clip, where the frame after the last is the
// first only when looping. A position at or past the end holds the last
// frame.
void renderEdge(const float* s, double p, uint64_t totalFrames, bool looping, float& left, float* right)
{
    int64_t k = int64_t(p);
    float f = float(p - double(k));
    if (uint64_t(k) >= totalFrames) {
        k = int64_t(totalFrames) - 1;
        f = 0.0f;
    }
    const int64_t next = uint64_t(k + 1) < totalFrames ? k + 1 : (looping ? 0 : k);
    left = lerp(s, k, next, f, 0);
    if (right)
        *right = lerp(s, k, next, f, 1);
}
} // namespace

bool PadVoice::renderClip(const float* clip, uint64_t clipFrames, unsigned frames, double step, float* left,
                          float* right)
{
    if (!clip || clipFrames == 0)
        return false;
    const bool looping = loop.load();
    double p = position.load();
    unsigned i = 0;
    while (i < frames) {
        if (p >= double(clipFrames)) {
            if (!looping) {
                playing.store(false);
                break;
            }
            p = wrap(p, double(clipFrames));
        }
        const unsigned run = interiorRun(p, step, clipFrames, frames - i);
        if (run > 0) {
            renderRun(clip, p, step, run, left + i, right + i);
            p += double(run) * step;
            i += run;
            continue;
        }
        renderEdge(clip, p, clipFrames, looping, left[i], right + i);
        p += step;
        ++i;
    }
    std::fill(left + i, left + frames, 0.0f);
    std::fill(right + i, right + frames, 0.0f);
    position.store(p);
    return true;
}

bool PadVoice::renderPad(unsigned frames, double step, float* left, float* right)
{
    const auto clip = samples();
    if (!clip || clip->size() < 2)
        return false;
    return renderClip(clip->data(), clip->size() / 2, frames, step, left, right);
}

bool PadVoice::substituteFrom(const Take* take, unsigned frames, double mixerRate, float* left, float* right)
{
    if (!take || !take->data || !playing.load())
        return false;
    // `written` counts the current take: read it first, then make sure the
    // take is still the caller's, so the pair belongs together.
    uint64_t w = written.load(std::memory_order_acquire);
    if (m_currentTake.load(std::memory_order_acquire) != take)
        return false;
    // Never read past the storage of the take this cycle holds.
    w = std::min(w, take->capacityFrames);
    if (w == 0)
        return false;
    const bool done = finished.load(std::memory_order_acquire);
    const float* s = take->data.get();
    double p = position.load();
    const bool looping = loop.load();
    const double step = mixerRate > 0 ? sourceRate.load() / mixerRate : 1.0;
    unsigned i = 0;
    while (i < frames) {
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
        const unsigned run = interiorRun(p, step, w, frames - i);
        if (run > 0) {
            renderRun(s, p, step, run, left + i, right ? right + i : nullptr);
            p += double(run) * step;
            i += run;
            continue;
        }
        renderEdge(s, p, w, looping, left[i], right ? right + i : nullptr);
        p += step;
        ++i;
    }
    float largest = MixKernels::peak(left, i);
    std::fill(left + i, left + frames, 0.0f);
    if (right) {
        largest = std::max(largest, MixKernels::peak(right, i));
        std::fill(right + i, right + frames, 0.0f);
    }
    position.store(p);
    if (largest > peak.load())
        peak.store(largest);
    return true;
}

bool PadVoice::substitute(unsigned frames, double mixerRate, float* left, float* right)
{
    const auto current = take();
    return substituteFrom(current.get(), frames, mixerRate, left, right);
}
