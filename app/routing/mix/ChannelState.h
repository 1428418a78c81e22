#pragma once

#include <atomic>

// Gains and mutes of one application channel ("Playback 1/2", ...).
struct ChannelState
{
    std::atomic<float> streamGain{1.0f};
    std::atomic<float> chatGain{1.0f};
    std::atomic<bool> streamMute{false};
    std::atomic<bool> chatMute{false};
};
