#pragma once

// A simulated process that may play audio to a device.

#include "SignalSource.h"

#include <cstdint>
#include <string>

namespace ahal {

struct ProcessProfile {
    int32_t pid = 0;
    std::string bundleId;
    std::string executablePath;
    std::string outputDeviceUid;     // where it plays; empty: nowhere
    SignalSourcePtr source;          // stereo; null: silence
    bool runningOutput = true;       // playing now
};

} // namespace ahal
