#pragma once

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

    // Interleaved left/right samples; the mixer keeps its own copy.
    virtual void load(const float* interleavedLR, unsigned frames, double rate);
    virtual void startLoop();
    virtual void stop();

private:
    TapMixer& mixer() const;

    TapMixer* m_mixer;
};
