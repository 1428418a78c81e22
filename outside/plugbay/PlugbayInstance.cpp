#include "PlugbayInstance.h"

#include "PlugbayNotifier.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace plugbay {

namespace {
float clamp01(float v)
{
    if (!std::isfinite(v))
        return 0.0f;
    return std::min(1.0f, std::max(0.0f, v));
}

// Flush denormals to zero while a plug-in runs (delay feedback tails).
class DenormalGuard
{
public:
#if defined(__SSE__)
    DenormalGuard() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | 0x8040); }
    ~DenormalGuard() { _mm_setcsr(m_saved); }

private:
    unsigned m_saved;
#endif
};
} // namespace

PlugbayInstance::PlugbayInstance(const pbx_descriptor* descriptor, int64_t handle)
    : m_descriptor(descriptor), m_handle(handle)
{
    const uint32_t n = descriptor->param_count;
    m_values.reset(new std::atomic<float>[n ? n : 1]);
    m_generation.reset(new std::atomic<uint32_t>[n ? n : 1]);
    m_applied.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        m_values[i].store(clamp01(descriptor->params[i].default_value));
        m_generation[i].store(0);
    }
}

PlugbayInstance::~PlugbayInstance() = default;

bool PlugbayInstance::create()
{
    m_host.abi_version = PBX_ABI_VERSION;
    m_host.host_data = this;
    m_host.param_changed = &PlugbayInstance::onPluginParamChanged;
    m_self = m_descriptor->create(&m_host);
    if (!m_self)
        return false;
    m_descriptor->prepare(m_self, 48000.0, m_maxFrames);
    for (uint32_t i = 0; i < m_descriptor->param_count; ++i)
        m_descriptor->set_param(m_self, i, m_values[i].load());
    return true;
}

bool PlugbayInstance::enter()
{
    // Paired with kill(): either kill() sees this call inside and waits for
    // it, or this call sees the instance dead and leaves it alone.
    m_inside.fetch_add(1, std::memory_order_seq_cst);
    if (m_dead.load(std::memory_order_seq_cst) || !m_self) {
        leave();
        return false;
    }
    return true;
}

void PlugbayInstance::leave()
{
    m_inside.fetch_sub(1, std::memory_order_release);
}

void PlugbayInstance::kill()
{
    if (m_dead.exchange(true, std::memory_order_seq_cst))
        return;
    // A block an audio thread began before the unload ends first.
    while (m_inside.load(std::memory_order_seq_cst) != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (m_self)
        m_descriptor->destroy(m_self);
    m_self = nullptr;
}

void PlugbayInstance::setSampleRate(int block, double rate)
{
    if (!(rate > 0) || !std::isfinite(rate))
        return;
    if (!enter())
        return;
    m_maxFrames = static_cast<uint32_t>(std::max(block, 512));
    m_descriptor->prepare(m_self, rate, m_maxFrames);
    applyPendingParameters();
    leave();
}

void PlugbayInstance::applyPendingParameters()
{
    for (uint32_t i = 0; i < m_descriptor->param_count; ++i) {
        const uint32_t g = m_generation[i].load(std::memory_order_acquire);
        if (g != m_applied[i]) {
            m_applied[i] = g;
            m_descriptor->set_param(m_self, i, m_values[i].load());
        }
    }
}

bool PlugbayInstance::process(const float* in, float* out, unsigned frames, int channels)
{
    if (channels != 2 || (frames > 0 && (!in || !out)))
        return false;
    if (!enter())
        return false;
    DenormalGuard denormals;
    applyPendingParameters();
    // Blocks larger than the prepared size run in chunks, so nothing reallocates.
    bool valid = true;
    unsigned done = 0;
    while (done < frames) {
        const unsigned n = std::min(frames - done, m_maxFrames);
        if (m_descriptor->process(m_self, in + 2 * done, out + 2 * done, n) == 0) {
            valid = false;
            break;
        }
        done += n;
    }
    leave();
    return valid;
}

float PlugbayInstance::parameter(int index) const
{
    if (index < 0 || index >= parameterCount())
        return 0.0f;
    return m_values[index].load();
}

void PlugbayInstance::setParameter(int index, float value)
{
    if (index < 0 || index >= parameterCount())
        return;
    // Stored only: the next prepare or block applies it, on its own thread.
    m_values[index].store(clamp01(value));
    m_generation[index].fetch_add(1, std::memory_order_acq_rel);
}

void PlugbayInstance::onPluginParamChanged(void* hostData, uint32_t index, float value)
{
    // Called by the plug-in from inside one of its own calls, on the thread
    // that is inside it.
    auto* self = static_cast<PlugbayInstance*>(hostData);
    if (!self || index >= self->m_descriptor->param_count)
        return;
    self->m_values[index].store(clamp01(value));
    self->m_applied[index] = self->m_generation[index].load(std::memory_order_acquire);
    PlugbayNotifier::markChanged();
}

} // namespace plugbay
