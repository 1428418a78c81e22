#pragma once

#include "OverwriteRing.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ahal {
struct BufferList;
}

// One captured application: its process tap, the private aggregate device
// that reads the tap, and the ring its IO block fills for the output cycle.
class AppTap
{
public:
    AppTap(uint32_t processObject, std::string channel);

    // Tap IO thread: appends stereo frames; nothing once the tap is closing.
    void rbWrite(const float* interleavedLR, unsigned frames);
    // The IO block of the aggregate device: copies the first input buffer's
    // stereo (or mono, as L = R) frames into the ring and raises the peaks.
    void tapInputBlock(const ahal::BufferList* input);

    const uint32_t processObject;
    const std::string channel;
    // Set and read on the control thread only.
    uint32_t tap = 0;
    uint32_t aggregateDevice = 0;
    uint64_t ioProc = 0;
    bool hasIoProc = false;

    OverwriteRing ring{2};
    std::atomic<float> peakL{0.0f};
    std::atomic<float> peakR{0.0f};
    std::atomic<bool> closing{false};
};
