/*
 * Keeps the single process-wide catalog. g_installed owns it and changes only under g_mutex, while
 * g_current mirrors the pointer so that instance() normally returns without locking. If none is
 * installed, instance() creates an empty SimAppCatalog.
 */
#include "AppCatalog.h"

#include "SimAppCatalog.h"

#include <atomic>
#include <mutex>

namespace appcat {

namespace {
std::mutex g_mutex;
std::unique_ptr<AppCatalog> g_installed;
std::atomic<AppCatalog*> g_current{nullptr};
} // namespace

AppCatalog::~AppCatalog() = default;

AppCatalog& AppCatalog::instance()
{
    if (AppCatalog* c = g_current.load(std::memory_order_acquire))
        return *c;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_installed) {
        // Nothing installed: an empty simulated system.
        g_installed = std::make_unique<SimAppCatalog>();
        g_current.store(g_installed.get(), std::memory_order_release);
    }
    return *g_installed;
}

void AppCatalog::install(std::unique_ptr<AppCatalog> catalog)
{
    // Declared outside the locked block so the old catalog is destroyed after g_mutex is released.
    std::unique_ptr<AppCatalog> previous;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        previous = std::move(g_installed);
        g_installed = std::move(catalog);
        g_current.store(g_installed.get(), std::memory_order_release);
    }
}

} // namespace appcat
