#pragma once

#include "pbx_plugin.h"

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QWidget;

namespace plugbay {

// One loaded plug-in. Only two calls enter the plug-in after it is created:
// setSampleRate (prepare) and process, and the host makes them one thread at
// a time; parameter changes from any other thread (the editor's sliders, the
// host's presets) are only stored and reach the plug-in at the start of the
// next of those two calls, on whichever thread makes it. So the plug-in is
// never entered by two threads at once, and nothing here makes a block wait
// for, or give way to, another thread.
class PlugbayInstance
{
public:
    PlugbayInstance(const pbx_descriptor* descriptor, int64_t handle);
    ~PlugbayInstance();
    PlugbayInstance(const PlugbayInstance&) = delete;
    PlugbayInstance& operator=(const PlugbayInstance&) = delete;

    // Main thread, before the handle is handed out: create and prepare at
    // 48000 / 512. False when the plug-in refuses.
    bool create();
    // Main thread: marks the instance dead, waits for a call still inside
    // it to leave, then destroys the plug-in.
    void kill();

    int64_t handle() const { return m_handle; }
    const pbx_descriptor* descriptor() const { return m_descriptor; }
    bool isDead() const { return m_dead.load(std::memory_order_acquire); }

    // The thread that may enter the plug-in now (never while process runs).
    void setSampleRate(int block, double rate);
    // Real-time, the thread that may enter the plug-in now; false = output
    // not valid (dead, refused, bad arguments).
    bool process(const float* in, float* out, unsigned frames, int channels);

    // Any thread; never enter the plug-in.
    int parameterCount() const { return static_cast<int>(m_descriptor->param_count); }
    float parameter(int index) const;
    void setParameter(int index, float value);

    // Main thread only.
    QPointer<QWidget> editor;

private:
    // Brackets a call that enters the plug-in, so that kill() can wait for
    // it; false (nothing entered) once the instance is dead.
    bool enter();
    void leave();
    static void onPluginParamChanged(void* hostData, uint32_t index, float value);
    void applyPendingParameters();

    const pbx_descriptor* m_descriptor;
    const int64_t m_handle;
    void* m_self = nullptr;
    pbx_host m_host {};
    std::atomic<bool> m_dead {false};
    std::atomic<int> m_inside {0};
    uint32_t m_maxFrames = 512;                          // by the thread inside
    std::unique_ptr<std::atomic<float>[]> m_values;
    std::unique_ptr<std::atomic<uint32_t>[]> m_generation;
    std::vector<uint32_t> m_applied;                     // by the thread inside
};

} // namespace plugbay
