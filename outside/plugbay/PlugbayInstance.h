#pragma once

#include "pbx_plugin.h"

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QWidget;

namespace plugbay {

// One loaded plug-in. The guard serialises everything that enters the plug-in
// (prepare, set_param, process, destroy); the audio path only ever try-locks it.
// Parameter values live in atomics so the main thread never waits for a block.
class PlugbayInstance
{
public:
    PlugbayInstance(const pbx_descriptor* descriptor, int64_t handle);
    ~PlugbayInstance();
    PlugbayInstance(const PlugbayInstance&) = delete;
    PlugbayInstance& operator=(const PlugbayInstance&) = delete;

    // Main thread: create and prepare at 48000 / 512. False when the plug-in refuses.
    bool create();
    // Main thread: waits for a block in progress, then destroys the plug-in.
    void kill();

    int64_t handle() const { return m_handle; }
    const pbx_descriptor* descriptor() const { return m_descriptor; }
    bool isDead() const { return m_dead.load(std::memory_order_acquire); }

    // Any thread; never blocks.
    void setSampleRate(int block, double rate);
    // Real-time; false = output not valid (busy, dead, refused, bad arguments).
    bool process(const float* in, float* out, unsigned frames, int channels);

    int parameterCount() const { return static_cast<int>(m_descriptor->param_count); }
    float parameter(int index) const;
    void setParameter(int index, float value);

    // Main thread only.
    QPointer<QWidget> editor;

private:
    static void onPluginParamChanged(void* hostData, uint32_t index, float value);
    void applyPendingLocked();

    const pbx_descriptor* m_descriptor;
    const int64_t m_handle;
    void* m_self = nullptr;
    pbx_host m_host {};
    std::mutex m_guard;
    std::atomic<bool> m_dead {false};
    std::atomic<bool> m_preparePending {false};
    std::atomic<double> m_pendingRate {48000.0};
    std::atomic<int> m_pendingBlock {512};
    uint32_t m_maxFrames = 512;                          // under the guard
    std::unique_ptr<std::atomic<float>[]> m_values;
    std::unique_ptr<std::atomic<uint32_t>[]> m_generation;
    std::vector<uint32_t> m_applied;                     // under the guard
};

} // namespace plugbay
