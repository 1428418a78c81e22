/*
 * Hands the host's PCM callbacks to PcmPort, which keeps them.
 */
#include "outside/panelkit.h"

#include "common/PcmPort.h"

#include <utility>

namespace Panelkit {

void AudioManager::setPcmBackend(PcmBackend backend)
{
    PcmPort::set(std::move(backend));
}

}  // namespace Panelkit
