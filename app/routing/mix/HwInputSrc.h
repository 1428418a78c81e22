#pragma once

#include "OverwriteRing.h"

#include <atomic>

// One hardware input as the mixer sees it: a mono ring the capture thread
// fills and the output cycle drains, with the input's bus gains and mutes.
// The mixer makes the sources of inputs 1..4 up front, so the capture
// thread never allocates; `present` says whether the input exists for the
// mix yet (the control side created it, or samples were pushed).
struct HwInputSrc
{
    void rbWrite(const float* samples, unsigned count) { ring.write(samples, count); }

    OverwriteRing ring{1};
    std::atomic<float> streamGain{1.0f};
    std::atomic<float> chatGain{1.0f};
    std::atomic<bool> streamMute{false};
    std::atomic<bool> chatMute{false};
    std::atomic<bool> present{false};
};
