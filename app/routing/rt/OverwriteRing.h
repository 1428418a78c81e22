#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// Single-producer, single-consumer ring of interleaved frames with a fixed
// capacity of 48000 frames, as the mixer and the virtual-device router use.
// The writer never checks for room: a reader that falls a whole ring behind
// reads slots that were overwritten since. Counters are monotonic; the slot
// of counter c is c modulo the capacity.
class OverwriteRing
{
public:
    static constexpr uint64_t kFrames = 48000;

    explicit OverwriteRing(unsigned channels);

    unsigned channels() const { return m_channels; }

    // Producer: appends frames (channels floats each) and publishes them.
    void write(const float* interleaved, unsigned frames);
    // Consumer: copies min(available, maxFrames) frames to out, advances the
    // read counter by that many and returns it.
    unsigned read(float* out, unsigned maxFrames);
    // Frames written and not yet read (0 when the reader is ahead).
    uint64_t available() const;
    // Drops what is buffered: read counter := write counter.
    void discard();

    // Zero-copy access: the slots of a stretch of frames, in at most two
    // contiguous runs because the stretch may cross the end of the ring.
    template <typename Float>
    struct Runs
    {
        Float* first = nullptr;
        unsigned firstFrames = 0;
        Float* second = nullptr;
        unsigned secondFrames = 0;
        unsigned frames() const { return firstFrames + secondFrames; }
    };
    // Consumer: the min(available, maxFrames) frames from the read counter
    // on, for reading in place; consume() then moves the read counter.
    Runs<const float> readable(unsigned maxFrames) const;
    void consume(unsigned frames) { m_read.store(m_read.load() + frames); }
    // Producer: the slots of the next `frames` frames (at most a ring's
    // worth), for writing in place; commit() then publishes them.
    Runs<float> writable(unsigned frames);
    void commit(unsigned frames) { m_write.store(m_write.load() + frames); }

    // Slot access for blocks that lay frames out themselves.
    void peekFrame(uint64_t counter, float* out) const;
    void pokeFrame(uint64_t counter, const float* in);
    void publishWrite(uint64_t newWriteIndex) { m_write.store(newWriteIndex); }
    void advanceRead(uint64_t frames) { m_read.store(m_read.load() + frames); }

    uint64_t writeIndex() const { return m_write.load(); }
    uint64_t readIndex() const { return m_read.load(); }

    // Producer, before it writes slots: the writer never waits for the
    // reader, but what the reader has consumed so far happens before the
    // writer fills those slots again a ring later.
    void takeReadsAsDone() const { (void)m_read.load(std::memory_order_acquire); }

private:
    unsigned m_channels;
    std::vector<float> m_data;
    std::atomic<uint64_t> m_write{0};
    std::atomic<uint64_t> m_read{0};
};
