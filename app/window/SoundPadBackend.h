#pragma once

#include "outside/panelkit.h"

// The sound pad's audio back end: six callbacks that hand the pad's clips and
// transport calls unchanged to the process mixer's sound-pad voices, whose
// output mix carries them into the stream and chat buses.
class SoundPadBackend
{
public:
    SoundPadBackend() = delete;

    // The callbacks capture nothing; they may be called from any control
    // thread (the sound pad calls them on the GUI thread).
    static AudioManager::PcmBackend make();
};
