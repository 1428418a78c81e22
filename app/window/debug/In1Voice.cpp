#include "In1Voice.h"

#include "TapMixer.h"

void In1Voice::load(const float* interleavedLR, unsigned frames, double rate)
{
    TapMixer::shared().recPlayLoad(1, interleavedLR, frames, rate);
}

void In1Voice::startLoop()
{
    TapMixer::shared().recPlayStart(1, true, true);
}

void In1Voice::stop()
{
    TapMixer::shared().recPlayStop(1);
}
