#include "DetachedWork.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace {

std::atomic<int> g_running{0};

} // namespace

void DetachedWork::start(std::function<void()> work)
{
    ++g_running;
    auto run = [work = std::move(work)] {
        work();
        --g_running;
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        // Out of threads: waiting here is better than leaving the work undone.
        run();
    }
}

int DetachedWork::running()
{
    return g_running.load();
}
