#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// A sample player of the mixer: a sound-pad clip (always taken as 48000 Hz)
// or a rec-play take streamed into a buffer whose storage never moves during
// the take. The main thread swaps the buffers; the output IO thread reads them
// through a copy of the pointer, so a replaced buffer stays alive for the
// cycle that uses it.
class PadVoice
{
public:
    // A rec-play take: storage for the whole declared take, filled in order.
    struct Take
    {
        std::unique_ptr<float[]> data;
        uint64_t capacityFrames = 0;
    };

    std::shared_ptr<const std::vector<float>> samples() const { return std::atomic_load(&m_samples); }
    void setSamples(std::shared_ptr<const std::vector<float>> samples) { std::atomic_store(&m_samples, std::move(samples)); }
    std::shared_ptr<Take> take() const { return std::atomic_load(&m_take); }
    void setTake(std::shared_ptr<Take> take) { std::atomic_store(&m_take, std::move(take)); }

    // Output IO thread. Renders the pad clip at `step` source frames per
    // output frame into left/right (silence after a non-looping end) and
    // writes the position back. False when there is no clip to play: the
    // buffers are then untouched.
    bool renderPad(unsigned frames, double step, float* left, float* right);

    // Output IO thread. Replaces frames of live input with the take, resampled
    // from its source rate to mixerRate; right may be null (mono: the take's
    // left channel). False when the voice has nothing to play.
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
};
