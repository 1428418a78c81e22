#pragma once

#include "MacAudioRecorder.h"
#include "SnapshotDomain.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class RecSession;

// The running recordings as the producers see them: published by the
// control side after every start and stop, read by the producers with one
// atomic load. `holds` keeps the sessions alive while a producer may still
// push into one that has just stopped.
struct RecordingSlots
{
    std::vector<std::pair<int, RecSession*>> entries;
    std::vector<std::shared_ptr<RecSession>> holds;

    RecSession* find(int slot) const
    {
        for (const auto& entry : entries)
            if (entry.first == slot)
                return entry.second;
        return nullptr;
    }
};

// The recorder's slot table. The map is changed only under the mutex, which
// only control threads take; every change is then published to the
// producers.
struct MacAudioRecorder::Impl
{
    Impl();

    std::shared_ptr<RecSession> get(int slot) const;
    // The slot's session while it records; null otherwise.
    std::shared_ptr<RecSession> recording(int slot) const;
    // Under the mutex: makes the producers use the map as it is now.
    void publishLocked();

    mutable std::mutex mutex;
    std::map<int, std::shared_ptr<RecSession>> sessions;
    SnapshotDomain domain;
    Published<RecordingSlots> published;
};
