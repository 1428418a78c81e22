/*
 * Keeps the most recent output frames of a device in a ring that write() fills cycle by cycle and
 * snapshot() copies out, oldest first. One mutex guards the ring and its counters, so both can run
 * on different threads. configure() must give it channels and a capacity first; until then write()
 * stores nothing.
 */
#include "OutputCapture.h"

#include <algorithm>
#include <cmath>

namespace ahal {

std::vector<float> OutputCapture::Data::channel(uint32_t k) const
{
    std::vector<float> out;
    if (k >= channels)
        return out;
    out.reserve(frames());
    for (size_t f = 0; f < frames(); ++f)
        out.push_back(samples[f * channels + k]);
    return out;
}

double OutputCapture::Data::rms(uint32_t k) const
{
    if (k >= channels || frames() == 0)
        return 0.0;
    double sum = 0;
    for (size_t f = 0; f < frames(); ++f) {
        const double v = samples[f * channels + k];
        sum += v * v;
    }
    return std::sqrt(sum / double(frames()));
}

void OutputCapture::configure(uint32_t channels, size_t capacityFrames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_channels = channels;
    m_capacity = capacityFrames;
    m_ring.assign(size_t(channels) * capacityFrames, 0.0f);
    m_writePos = m_held = m_total = 0;
    m_nextSampleTime = 0;
}

bool OutputCapture::enabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_capacity > 0 && m_channels > 0;
}

void OutputCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The ring's samples and m_nextSampleTime stay; with m_held at 0 the old samples can no longer
    // be reached.
    m_writePos = m_held = m_total = 0;
}

void OutputCapture::write(const BufferList& list, uint32_t frames, int64_t sampleTime)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_capacity == 0 || m_channels == 0)
        return;
    for (uint32_t f = 0; f < frames; ++f) {
        float* dst = m_ring.data() + m_writePos * m_channels;
        uint32_t c = 0;
        for (uint32_t b = 0; b < list.numberBuffers && c < m_channels; ++b) {
            const Buffer& buf = list.buffers[b];
            const float* src = static_cast<const float*>(buf.data);
            for (uint32_t k = 0; k < buf.numberChannels && c < m_channels; ++k, ++c)
                dst[c] = src ? src[size_t(f) * buf.numberChannels + k] : 0.0f;
        }
        // Channels that the buffers do not cover are zeroed, or they would replay what the ring
        // held there before.
        for (; c < m_channels; ++c)
            dst[c] = 0.0f;
        m_writePos = (m_writePos + 1) % m_capacity;
        m_held = std::min(m_held + 1, m_capacity);
    }
    m_total += frames;
    m_nextSampleTime = sampleTime + frames;
}

OutputCapture::Data OutputCapture::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Data d;
    d.channels = m_channels;
    d.startFrame = m_nextSampleTime - int64_t(m_held);
    d.samples.resize(m_held * m_channels);
    // With capacity 4 and 6 frames written, m_writePos is 2 and m_held 4, so the oldest frame is
    // at (2 + 4 - 4) % 4 = 2. The fallback divisor 1 avoids a division by zero before configure().
    const size_t first = (m_writePos + m_capacity - m_held) % (m_capacity ? m_capacity : 1);
    for (size_t i = 0; i < m_held; ++i) {
        const size_t pos = (first + i) % m_capacity;
        std::copy_n(m_ring.data() + pos * m_channels, m_channels, d.samples.data() + i * m_channels);
    }
    return d;
}

size_t OutputCapture::framesWritten() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_total;
}

} // namespace ahal
