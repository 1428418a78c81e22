/*
 * Frame ring whose writer overwrites old frames instead of waiting. Write and read counters count
 * frames and are reduced modulo kFrames to find a slot, which is then scaled by the channel count.
 * Data moves either by copy through write() and read(), or in place through writable() with
 * commit() and readable() with consume(). Publishing the write counter comes after the samples are
 * in place.
 */
#include "OverwriteRing.h"

#include <algorithm>
#include <cstring>

OverwriteRing::OverwriteRing(unsigned channels)
    : m_channels(channels < 1 ? 1 : channels)
    , m_data(size_t(kFrames) * m_channels, 0.0f)
{
}

void OverwriteRing::write(const float* interleaved, unsigned frames)
{
    if (!interleaved || frames == 0)
        return;
    takeReadsAsDone();
    const uint64_t w = m_write.load();
    uint64_t done = 0;
    while (done < frames) {
        // More than a ring's worth overwrites itself; only the newest survive,
        // exactly as slot-by-slot writing would leave them.
        const uint64_t slot = (w + done) % kFrames;
        // From w = 47990, 20 frames are copied as 10 up to the end and 10 from slot 0.
        const uint64_t run = std::min<uint64_t>(frames - done, kFrames - slot);
        std::memcpy(&m_data[slot * m_channels], interleaved + done * m_channels,
                    run * m_channels * sizeof(float));
        done += run;
    }
    m_write.store(w + frames);
}

uint64_t OverwriteRing::available() const
{
    const uint64_t r = m_read.load();
    const uint64_t w = m_write.load();
    // advanceRead() and consume() do not check the write counter, so the reader can be ahead; the
    // unsigned difference would then wrap to a huge number.
    return w > r ? w - r : 0;
}

unsigned OverwriteRing::read(float* out, unsigned maxFrames)
{
    const uint64_t r = m_read.load();
    const uint64_t w = m_write.load();
    const uint64_t avail = w > r ? w - r : 0;
    const unsigned n = unsigned(std::min<uint64_t>(avail, maxFrames));
    uint64_t done = 0;
    while (done < n) {
        const uint64_t slot = (r + done) % kFrames;
        const uint64_t run = std::min<uint64_t>(n - done, kFrames - slot);
        std::memcpy(out + done * m_channels, &m_data[slot * m_channels], run * m_channels * sizeof(float));
        done += run;
    }
    m_read.store(r + n);
    return n;
}

// Leaves the read counter alone, so repeated calls return the same frames until consume() moves
// it.
OverwriteRing::Runs<const float> OverwriteRing::readable(unsigned maxFrames) const
{
    const uint64_t r = m_read.load();
    const uint64_t w = m_write.load();
    const unsigned n = unsigned(std::min<uint64_t>(w > r ? w - r : 0, maxFrames));
    const uint64_t slot = r % kFrames;
    Runs<const float> runs;
    runs.first = &m_data[slot * m_channels];
    runs.firstFrames = unsigned(std::min<uint64_t>(n, kFrames - slot));
    runs.second = m_data.data();
    runs.secondFrames = n - runs.firstFrames;
    return runs;
}

OverwriteRing::Runs<float> OverwriteRing::writable(unsigned frames)
{
    takeReadsAsDone();
    // Capped at one ring, so the two runs never overlap; commit the returned frames(), which may
    // be fewer than requested.
    const unsigned n = unsigned(std::min<uint64_t>(frames, kFrames));
    const uint64_t slot = m_write.load() % kFrames;
    Runs<float> runs;
    runs.first = &m_data[slot * m_channels];
    runs.firstFrames = unsigned(std::min<uint64_t>(n, kFrames - slot));
    runs.second = m_data.data();
    runs.secondFrames = n - runs.firstFrames;
    return runs;
}

void OverwriteRing::discard()
{
    // Moves the consumer's counter, so it belongs on the consumer's side.
    m_read.store(m_write.load());
}

void OverwriteRing::peekFrame(uint64_t counter, float* out) const
{
    // Neither counter is checked or moved: the caller picks a counter whose slot still holds the
    // wanted frame.
    std::memcpy(out, &m_data[(counter % kFrames) * m_channels], m_channels * sizeof(float));
}

// The frame stays unannounced until publishWrite() or commit() moves the write counter past it.
void OverwriteRing::pokeFrame(uint64_t counter, const float* in)
{
    std::memcpy(&m_data[(counter % kFrames) * m_channels], in, m_channels * sizeof(float));
}
