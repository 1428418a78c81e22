/*
 * Keeps one set of PCM callbacks for the whole process and forwards calls to it. Each call tests
 * its own callback first, so a back end may supply just some of them.
 */
#include "common/PcmPort.h"

#include <algorithm>
#include <utility>

namespace Panelkit {

namespace {

AudioManager::PcmBackend& backend()
{
    // Built empty on first use, so calls made before set() find no callbacks and do nothing.
    static AudioManager::PcmBackend current;
    return current;
}

}  // namespace

void PcmPort::set(AudioManager::PcmBackend b)
{
    backend() = std::move(b);
}

void PcmPort::load(int pad, const float* interleavedStereo, unsigned frames)
{
    if (backend().load)
        backend().load(pad, interleavedStereo, frames);
}

void PcmPort::play(int pad, bool loop, bool restart)
{
    if (backend().play)
        backend().play(pad, loop, restart);
}

void PcmPort::pause(int pad)
{
    if (backend().pause)
        backend().pause(pad);
}

void PcmPort::stopAll()
{
    if (backend().stopAll)
        backend().stopAll();
}

bool PcmPort::isPlaying(int pad)
{
    return backend().isPlaying ? backend().isPlaying(pad) : false;
}

double PcmPort::progress(int pad)
{
    // A reported 1.2 is answered as 1.0.
    return backend().progress ? std::clamp(backend().progress(pad), 0.0, 1.0) : 0.0;
}

}  // namespace Panelkit
