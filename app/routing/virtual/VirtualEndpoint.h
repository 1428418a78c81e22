#pragma once

#include "OverwriteRing.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ahal {
struct BufferList;
}

// One direction of one virtual device of the maker's driver: a ring between
// the mixer's output IO thread and the virtual device's IO thread.
class VirtualEndpoint
{
public:
    VirtualEndpoint(std::string uid, bool isInput, unsigned channels);

    const std::string uid;
    const bool isInput;
    unsigned channels() const { return ring.channels(); }

    // Device side, on the virtual device's IO thread.
    void outputBlock(ahal::BufferList* output);
    void inputBlock(const ahal::BufferList* input);

    OverwriteRing ring;
    // Written by start/stop under the router's control mutex; the feeds read
    // `connected` from the output IO thread.
    std::atomic<uint32_t> device{0};
    uint64_t ioProc = 0;
    bool hasIoProc = false;
    std::atomic<bool> connected{false};
};
