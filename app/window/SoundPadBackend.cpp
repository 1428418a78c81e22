/*
 * Fills a set of callbacks that forward to the shared mixer, which is looked up inside each call,
 * so making the back end does not itself touch the mixer.
 */
#include "SoundPadBackend.h"

#include "TapMixer.h"

AudioManager::PcmBackend SoundPadBackend::make()
{
    AudioManager::PcmBackend backend;
    backend.load = [](int pad, const float* interleavedStereo, unsigned frames) {
        TapMixer::shared().soundPadLoad(pad, interleavedStereo, frames);
    };
    backend.play = [](int pad, bool loop, bool restart) { TapMixer::shared().soundPadPlay(pad, loop, restart); };
    backend.pause = [](int pad) { TapMixer::shared().soundPadPause(pad); };
    backend.stopAll = [] { TapMixer::shared().soundPadStopAll(); };
    // Both queries ask the mixer at each call; nothing is cached here.
    backend.isPlaying = [](int pad) { return TapMixer::shared().soundPadIsPlaying(pad); };
    backend.progress = [](int pad) { return TapMixer::shared().soundPadProgress(pad); };
    return backend;
}
