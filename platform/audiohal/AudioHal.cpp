#include "AudioHal.h"

#include "SimAudioHal.h"

#include <atomic>
#include <mutex>

namespace ahal {

namespace {
std::mutex g_installMutex;
std::unique_ptr<AudioHal> g_installed;
std::atomic<AudioHal*> g_current{nullptr};
} // namespace

AudioHal::~AudioHal() = default;
CaptureUnit::~CaptureUnit() = default;

AudioHal& AudioHal::instance()
{
    if (AudioHal* hal = g_current.load(std::memory_order_acquire))
        return *hal;
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (!g_installed) {
        // Nothing installed: an empty simulated system, so callers see no
        // devices rather than a crash.
        g_installed = std::make_unique<SimAudioHal>();
        g_current.store(g_installed.get(), std::memory_order_release);
    }
    return *g_installed;
}

void AudioHal::install(std::unique_ptr<AudioHal> hal)
{
    std::unique_ptr<AudioHal> previous;
    {
        std::lock_guard<std::mutex> lock(g_installMutex);
        previous = std::move(g_installed);
        g_installed = std::move(hal);
        g_current.store(g_installed.get(), std::memory_order_release);
    }
    // The old layer joins its threads outside the lock.
    previous.reset();
}

bool AudioHal::isInstalled()
{
    return g_current.load(std::memory_order_acquire) != nullptr;
}

} // namespace ahal
