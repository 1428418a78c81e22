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

    // The source to play now, or null; read once per cycle, as removal
    // clears it while a cycle may run.
    const SignalSource* audibleSource() const
    {
        const SignalSource* s = source.load();
        return alive.load() && playing.load() ? s : nullptr;
    }
};

} // namespace ahal
