#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// A sample player of the mixer: a sound-pad clip (always taken as 48000 Hz)
// or a rec-play take streamed into a buffer whose storage never moves during
// the take. Control threads replace the buffers and publish them to the
// output cycle in the mixer's snapshot; the cycle reads them through the
// snapshot's plain pointers, which stay valid for the cycle.
class PadVoice
{
public:
    // A rec-play take: storage for the whole declared take, filled in order
    // (a block of its own for a streamed take, or the buffer of a whole clip
    // handed over).
    struct Take
    {
        std::shared_ptr<float[]> data;
        uint64_t capacityFrames = 0;
    };

    // Control threads (these copy a shared pointer under the library's lock).
    std::shared_ptr<const std::vector<float>> samples() const { return std::atomic_load(&m_samples); }
    void setSamples(std::shared_ptr<const std::vector<float>> samples) { std::atomic_store(&m_samples, std::move(samples)); }
    std::shared_ptr<Take> take() const { return std::atomic_load(&m_take); }
    void setTake(std::shared_ptr<Take> take)
    {
        m_currentTake.store(take.get(), std::memory_order_release);
        std::atomic_store(&m_take, std::move(take));
    }

    // Output IO thread. Renders an interleaved stereo clip of clipFrames
    // frames at `step` clip frames per output frame into left/right (silence
    // after a non-looping end) and writes the position back. Interpolates in
    // single precision; where the step is one whole frame from a whole
    // position it copies. False when there is no clip: left/right untouched.
    bool renderClip(const float* clip, uint64_t clipFrames, unsigned frames, double step, float* left, float* right);
    // The same with the voice's current clip (a control-thread convenience).
    bool renderPad(unsigned frames, double step, float* left, float* right);

    // Output IO thread. Replaces frames of live input with `take`, resampled
    // from its source rate to mixerRate; right may be null (mono: the take's
    // left channel). False when the voice has nothing to play, or when `take`
    // is no longer the voice's current take (a new one was begun since the
    // caller's snapshot): the input is then left as it is.
    bool substituteFrom(const Take* take, unsigned frames, double mixerRate, float* left, float* right);
    // The same with the voice's current take (a control-thread convenience).
    bool substitute(unsigned frames, double mixerRate, float* left, float* right);

    std::atomic<double> sourceRate{48000.0};
    std::atomic<double> position{0.0};
    std::atomic<bool> playing{false};
    std::atomic<bool> loop{false};
    std::atomic<float> peak{0.0f};
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> total{0};
    std::atomic<bool> finished{false};

private:
    std::shared_ptr<const std::vector<float>> m_samples;
    std::shared_ptr<Take> m_take;
    // Which take `written` counts, for the output cycle to check against
    // the take its snapshot holds.
    std::atomic<const Take*> m_currentTake{nullptr};
};
