#pragma once

// What the IO threads read of a simulated process. Shared between the
// process record and every clock that plays or taps it; only atomics change
// while clocks run. Sources are owned by the process record (old ones are
// kept until the record goes), so a clock never drops the last reference.

#include "SignalSource.h"

#include <atomic>

namespace ahal {

struct ProcessAudio {
    std::atomic<const SignalSource*> source{nullptr};
    std::atomic<bool> playing{false};
    std::atomic<bool> muted{false};
    std::atomic<bool> alive{true};

    bool audible() const { return alive.load() && playing.load() && source.load() != nullptr; }
};

} // namespace ahal
