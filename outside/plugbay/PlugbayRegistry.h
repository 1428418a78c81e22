#pragma once

#include "pbx_plugin.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plugbay {

class PlugbayInstance;

// Maps handles to instances. A handle is (generation << 12) | slot with a
// generation of at least 1: always > 0, and a stale handle never matches a
// reused slot. Look-ups take no lock. Instances are never freed, so an audio
// thread that still holds an unloaded handle only finds it dead.
class PlugbayRegistry
{
public:
    static PlugbayRegistry& instance();

    // Main thread: creates an instance of the descriptor; 0 on failure.
    int64_t create(const pbx_descriptor* descriptor);
    // Any thread, lock-free.
    PlugbayInstance* find(int64_t handle) const;
    // Main thread: takes the handle out and kills its instance.
    PlugbayInstance* remove(int64_t handle);

private:
    static constexpr int kSlotBits = 12;
    static constexpr int kSlots = 1 << kSlotBits;

    std::array<std::atomic<PlugbayInstance*>, kSlots> m_slots {};
    std::array<int64_t, kSlots> m_generation {};  // under m_mutex
    std::vector<PlugbayInstance*> m_retired;      // under m_mutex
    std::mutex m_mutex;
    int m_next = 0;
};

} // namespace plugbay
