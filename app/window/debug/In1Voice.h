#pragma once

// The mixer's rec-play voice of physical input 1, which takes the place of
// "In 1" in the mix while it plays. The program forwards to the process
// mixer; tests may record the calls instead. Main thread.
class In1Voice
{
public:
    virtual ~In1Voice() = default;

    // Interleaved left/right samples; the mixer keeps its own copy.
    virtual void load(const float* interleavedLR, unsigned frames, double rate);
    virtual void startLoop();
    virtual void stop();
};
