#pragma once

#include <vector>

class TapMixer;

// The mixer's rec-play voice of physical input 1, which takes the place of
// "In 1" in the mix while it plays. Tests may record the calls instead.
// Main thread.
class In1Voice
{
public:
    // The process mixer when none is given.
    explicit In1Voice(TapMixer* mixer = nullptr);
    virtual ~In1Voice() = default;

    // Interleaved left/right samples, which the mixer keeps as they are (a
    // clip of minutes is not copied).
    virtual void load(std::vector<float> interleavedLR, double rate);
    virtual void startLoop();
    virtual void stop();

private:
    TapMixer& mixer() const;

    TapMixer* m_mixer;
};
