/*
 * Claims slots round-robin and publishes each successfully created instance with a release store,
 * which pairs with the acquire load in find. create and remove serialise on the mutex, while find
 * relies on the atomics alone. An instance that fails or is removed is killed and parked in the
 * retired list.
 */
#include "PlugbayRegistry.h"

#include "PlugbayInstance.h"

#include <cstdio>

namespace plugbay {

PlugbayRegistry& PlugbayRegistry::instance()
{
    // Never destroyed: late audio threads may still look handles up at exit.
    static auto* registry = new PlugbayRegistry();
    return *registry;
}

int64_t PlugbayRegistry::create(const pbx_descriptor* descriptor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int slot = -1;
    for (int i = 0; i < kSlots; ++i) {
        const int candidate = (m_next + i) % kSlots;
        if (!m_slots[candidate].load(std::memory_order_relaxed)) {
            slot = candidate;
            break;
        }
    }
    if (slot < 0) {
        std::fprintf(stderr, "[Plugbay] too many plug-in instances\n");
        return 0;
    }
    m_next = (slot + 1) % kSlots;
    // The first use of slot 5 gives (1 << 12) | 5 = 4101 and the second gives 8197, so the old
    // handle no longer matches.
    const int64_t handle = ((++m_generation[slot]) << kSlotBits) | slot;
    auto* inst = new PlugbayInstance(descriptor, handle);
    if (!inst->create()) {
        std::fprintf(stderr, "[Plugbay] %s refused to create an instance\n", descriptor->name);
        inst->kill();
        m_retired.push_back(inst);
        return 0;
    }
    m_slots[slot].store(inst, std::memory_order_release);
    return handle;
}

PlugbayInstance* PlugbayRegistry::find(int64_t handle) const
{
    if (handle <= 0)
        return nullptr;
    PlugbayInstance* inst = m_slots[handle & (kSlots - 1)].load(std::memory_order_acquire);
    return inst && inst->handle() == handle ? inst : nullptr;
}

PlugbayInstance* PlugbayRegistry::remove(int64_t handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PlugbayInstance* inst = find(handle);
    if (!inst)
        return nullptr;
    // Emptied before the kill, so new look-ups miss; a pointer found earlier still points at valid
    // memory.
    m_slots[handle & (kSlots - 1)].store(nullptr, std::memory_order_release);
    inst->kill();
    m_retired.push_back(inst);
    return inst;
}

} // namespace plugbay
