/*
 * Forwards each call to rec-play voice 1 of the mixer.
 */
#include "In1Voice.h"

#include "TapMixer.h"

#include <utility>

In1Voice::In1Voice(TapMixer* mixer)
    : m_mixer(mixer)
{
}

TapMixer& In1Voice::mixer() const
{
    // Looked up at each call, so constructing an In1Voice does not touch the shared mixer.
    return m_mixer ? *m_mixer : TapMixer::shared();
}

void In1Voice::load(std::vector<float> interleavedLR, double rate)
{
    mixer().recPlayLoad(1, std::move(interleavedLR), rate);
}

void In1Voice::startLoop()
{
    mixer().recPlayStart(1, true, true);
}

void In1Voice::stop()
{
    mixer().recPlayStop(1);
}
