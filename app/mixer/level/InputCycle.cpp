/*
 * Carries one captured buffer list to the mixer, the recorder and the insert chains. run() works
 * out the buffer layout and hands each channel to mono() or each pair to pair(); both end in
 * holdAndPush(), and publish() closes the cycle. The held peaks in m_held belong to the capture
 * thread, while other threads read the atomic copies in m_published.
 */
#include "InputCycle.h"

#include "InsertProcessor.h"
#include "MacAudioRecorder.h"
#include "TapMixer.h"

#include <algorithm>
#include <cmath>

namespace {
// Cycles that reached the publishing step, in the whole process: the peaks
// go out on every second one.
std::atomic<uint64_t> g_cycles{0};

float largestMagnitude(const float* samples, unsigned count)
{
    float peak = 0.0f;
    for (unsigned i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// The count comes from the buffer's own byte size, capped at limit: 4096 bytes are 1024 floats,
// which a limit of 512 cuts to 512.
unsigned samplesIn(const ahal::Buffer& buffer, uint32_t limit)
{
    return std::min<uint32_t>(buffer.dataByteSize / sizeof(float), limit);
}
} // namespace

// What one run() shares with its steps.
struct InputCycle::Pass {
    MacAudioRecorder::Feeder& recorder;
    double sampleRate;
    float decay;
};

InputCycle::InputCycle(const Sinks& sinks, int inputChannels, uint32_t scratchFrames)
    : m_sinks(sinks)
    , m_channels(std::clamp(inputChannels, 0, kMaxChannels))
    , m_scratchFrames(scratchFrames)
    , m_left(new float[scratchFrames]())
    , m_right(new float[scratchFrames]())
{
    for (auto& peak : m_published)
        peak.store(0.0f, std::memory_order_relaxed);
}

// A cycle of 480 frames at 48000 Hz lasts 0.01 s and gives exp(-0.01 / 0.6), about 0.983. A dt of
// 0 gives 1, so the held peaks stay where they are.
float InputCycle::decayFactor(double dt)
{
    return std::exp(float(-dt / kDecaySeconds));
}

void InputCycle::run(const ahal::BufferList& list, uint32_t frames, double sampleRate)
{
    if (list.numberBuffers == 0 || m_channels == 0)
        return;
    MacAudioRecorder::Feeder feeder(*m_sinks.recorder);
    // Without a positive rate the cycle's length counts as 0, which avoids dividing by zero and
    // turns the decay off for this cycle.
    Pass pass{feeder, sampleRate, decayFactor(sampleRate > 0 ? frames / sampleRate : 0.0)};
    // Read once per cycle, so a setBound() from another thread cannot change the pairing halfway
    // through the channels.
    const bool bound = isBound();

    if (int(list.numberBuffers) == m_channels) {
        // One buffer per channel, as the capture asks for: the chains run in
        // place in the capture buffers, which the next render fills afresh.
        const int count = m_channels;
        auto samples = [&](int index) { return static_cast<float*>(list.buffers[index].data); };
        for (int i = 0; i < count;) {
            // With five channels and no binding the order is 1, 2, 3 with 4, then 5; with exactly
            // three, channel 3 fails this test and goes alone.
            if (i == 2 && i + 1 < count && count > 3) {
                pair(pass, 3, samples(2), samples(3), samplesIn(list.buffers[2], m_scratchFrames));
                i += 2;
            } else if (i == 0 && bound && count > 1) {
                // The smaller of the two sizes counts for both sides, so neither buffer is read
                // beyond the size it states.
                const unsigned n = std::min(samplesIn(list.buffers[0], m_scratchFrames),
                                            samplesIn(list.buffers[1], m_scratchFrames));
                pair(pass, 1, samples(0), samples(1), n);
                i += 2;
            } else {
                mono(pass, i + 1, samples(i), samplesIn(list.buffers[i], m_scratchFrames));
                i += 1;
            }
        }
    } else {
        // Another layout: the channels interleaved in the first buffer.
        const ahal::Buffer& buffer = list.buffers[0];
        const int k = int(buffer.numberChannels);
        // Bytes to frames: 4096 bytes with 2 channels are 4096 / 4 / 2 = 512. A channel count
        // below 1 gives 0 instead of a division by zero.
        const unsigned n = k < 1 ? 0 : buffer.dataByteSize / sizeof(float) / unsigned(k);
        // The scratch buffers hold m_scratchFrames samples each, so a longer block is dropped
        // whole, and the cycle ends without reaching publish().
        if (n > m_scratchFrames || !buffer.data)
            return;
        const float* interleaved = static_cast<const float*>(buffer.data);
        // Copies one channel out of the interleaved samples: with k = 4, channel index 2 reads
        // positions 2, 6, 10 and so on.
        auto take = [&](int channel, float* out) {
            for (unsigned j = 0; j < n; ++j)
                out[j] = interleaved[size_t(j) * size_t(k) + size_t(channel)];
        };
        float* left = m_left.get();
        float* right = m_right.get();
        for (int i = 0; i < k;) {
            if (i == 2 && i + 1 < k) {
                take(2, left);
                take(3, right);
                pair(pass, 3, left, right, n);
                i += 2;
            } else if (i == 0 && bound && 1 < k) {
                take(0, left);
                take(1, right);
                pair(pass, 1, left, right, n);
                i += 2;
            } else {
                take(i, left);
                mono(pass, i + 1, left, n);
                i += 1;
            }
        }
    }
    publish();
}

void InputCycle::mono(Pass& pass, int channel, float* samples, unsigned count)
{
    // The raw push and the recorder come before the inserts because the inserts work in place:
    // afterwards samples holds the processed signal.
    m_sinks.mixer->pushHardwareInputRaw(channel, samples, count);
    pass.recorder.feedMono(channel, samples, count);
    // While the preview plays, the chain is skipped here, and the unprocessed samples go on to the
    // peak and the mixer.
    if (!previewPlays(channel))
        m_sinks.inserts->process(channel, samples, count, pass.sampleRate);
    holdAndPush(pass, channel, samples, count);
}

// channel is the first of the two, 1 or 3. As in mono(), both sides reach the raw input and the
// recorder before the inserts change them.
void InputCycle::pair(Pass& pass, int channel, float* left, float* right, unsigned count)
{
    m_sinks.mixer->pushHardwareInputRaw(channel, left, count);
    m_sinks.mixer->pushHardwareInputRaw(channel + 1, right, count);
    pass.recorder.feedStereo(channel, left, right, count);
    // The bound pair is replaced by either input's preview, the OTG pair by
    // its own.
    const bool preview = channel == 1 ? previewPlays(1) || previewPlays(2) : previewPlays(channel);
    if (!preview) {
        const int physicalInput = channel == 1 ? 1 : 3;
        m_sinks.inserts->processStereo(physicalInput, left, right, count, pass.sampleRate);
    }
    holdAndPush(pass, channel, left, count);
    holdAndPush(pass, channel + 1, right, count);
}

void InputCycle::holdAndPush(const Pass& pass, int channel, const float* samples, unsigned count)
{
    const float peak = largestMagnitude(samples, count);
    const int index = channel - 1;
    // An interleaved buffer may carry more channels than m_channels; those are still pushed to the
    // mixer, but have no peak to hold.
    if (index >= 0 && index < m_channels) {
        float& held = m_held[size_t(index)];
        if (peak >= held) {
            held = peak;
        } else {
            // With a factor of 0.983 a held 0.5 falls to about 0.49 in one quieter cycle. The
            // floor below ends the long tail at exactly 0.
            held *= pass.decay;
            if (held < kPeakFloor)
                held = 0.0f;
        }
    }
    m_sinks.mixer->pushHardwareInput(channel, samples, count);
}

bool InputCycle::previewPlays(int channel) const
{
    return m_sinks.mixer->recPlayIsPlayingNow(channel);
}

void InputCycle::publish()
{
    // fetch_add returns the count before the addition, so counts 0, 2 and 4 publish while 1 and 3
    // return here.
    if (g_cycles.fetch_add(1, std::memory_order_relaxed) % 2 != 0)
        return;
    for (int k = 0; k < m_channels; ++k)
        m_published[size_t(k)].store(m_held[size_t(k)], std::memory_order_relaxed);
    // Incremented after the peaks are stored, with release order: a thread that sees the new count
    // through publications() then reads these peaks or later ones. Moving it up would break that.
    m_publications.fetch_add(1, std::memory_order_release);
}

int InputCycle::readPublished(float* peaks, int maxCount) const
{
    const int count = std::min(maxCount, m_channels);
    for (int k = 0; k < count; ++k)
        peaks[k] = m_published[size_t(k)].load(std::memory_order_relaxed);
    return count;
}
