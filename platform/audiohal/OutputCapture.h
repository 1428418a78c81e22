#pragma once

// What a device played: the last frames (up to a fixed capacity) of all its
// output channels, interleaved across its streams in stream order. Storage
// is reserved up front, so recording on the IO thread never allocates; the
// lock is held only for a copy of one cycle or of a snapshot.

#include "AudioTypes.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace ahal {

class OutputCapture
{
public:
    struct Data {
        uint32_t channels = 0;
        int64_t startFrame = 0;  // device sample time of the first frame kept
        std::vector<float> samples;  // interleaved
        size_t frames() const { return channels ? samples.size() / channels : 0; }
        std::vector<float> channel(uint32_t k) const;
        double rms(uint32_t k) const;
    };

    // Reserves room; drops what was recorded.
    void configure(uint32_t channels, size_t capacityFrames);
    bool enabled() const;
    void clear();

    // IO thread: appends one cycle, oldest frames drop when full.
    void write(const BufferList& list, uint32_t frames, int64_t sampleTime);

    Data snapshot() const;
    size_t framesWritten() const;

private:
    mutable std::mutex m_mutex;
    uint32_t m_channels = 0;
    size_t m_capacity = 0;
    std::vector<float> m_ring;
    size_t m_writePos = 0;  // in frames
    size_t m_held = 0;
    size_t m_total = 0;
    int64_t m_nextSampleTime = 0;
};

} // namespace ahal
