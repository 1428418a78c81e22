#pragma once

#include "MacAudioRecorder.h"

#include <map>
#include <memory>
#include <mutex>

class RecSession;

// The recorder's slot table. Changed only under the mutex; producers take it
// only for the look-up.
struct MacAudioRecorder::Impl
{
    std::shared_ptr<RecSession> get(int slot) const;
    // The slot's session while it records; null otherwise.
    std::shared_ptr<RecSession> recording(int slot) const;

    mutable std::mutex mutex;
    std::map<int, std::shared_ptr<RecSession>> sessions;
};
