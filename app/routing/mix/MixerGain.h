#pragma once

#include <algorithm>

// Mixer gains arrive as integers 0..100 and are kept as factors.
class MixerGain
{
public:
    static float factor(int volume) { return float(std::clamp(volume, 0, 100)) / 100.0f; }
    // Meters read 0..100: the peak times 100, capped at 100.
    static float meter(float peak) { return std::min(peak * 100.0f, 100.0f); }
};
