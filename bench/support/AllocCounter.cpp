/*
 * Backs global new and delete with malloc and free, and bumps one shared atomic counter for calls
 * on any thread while the counting flag is on.
 */
#include "AllocCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-size new must still return a non-null pointer, which malloc(0) does not guarantee.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void alloccounter::begin()
{
    g_allocations = 0;
    g_counting = true;
}

uint64_t alloccounter::end()
{
    g_counting = false;
    return g_allocations.load();
}
