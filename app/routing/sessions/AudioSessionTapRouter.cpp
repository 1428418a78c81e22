/*
 * Passes the routing calls straight to the shared TapMixer. The router holds no state, so all
 * instances act on the same taps.
 */
#include "AudioSessionTapRouter.h"

#include "TapMixer.h"

void AudioSessionTapRouter::setR2Device(uint32_t device)
{
    TapMixer::shared().setR2Device(device);
}

bool AudioSessionTapRouter::assign(const std::string& channel, uint32_t processObject)
{
    return TapMixer::shared().assign(channel, processObject);
}

void AudioSessionTapRouter::unassignProc(uint32_t processObject)
{
    TapMixer::shared().unassignProc(processObject);
}
