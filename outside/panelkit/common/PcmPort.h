#pragma once

#include "outside/panelkit.h"

namespace Panelkit {

// The PCM back end the host gave AudioManager::setPcmBackend, with calls
// that do nothing (or answer false and 0) while a callback is missing.
// GUI thread only.
class PcmPort
{
public:
    static void set(AudioManager::PcmBackend backend);

    static void load(int pad, const float* interleavedStereo, unsigned frames);
    static void play(int pad, bool loop, bool restart);
    static void pause(int pad);
    static void stopAll();
    static bool isPlaying(int pad);
    static double progress(int pad);
};

}  // namespace Panelkit
