/*
 * Replaces the global operator new and delete with forms that take memory from malloc and free and
 * count the calls made on one watched thread. The forms defined here go through allocate() or
 * release(), which compare the calling thread with g_watched before touching a counter. A test
 * calls reset() as well as watch() before the stretch it measures.
 */
#include "ThreadAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::thread::id> g_watched{};
std::atomic<int> g_allocations{0};
std::atomic<int> g_frees{0};

bool onWatchedThread()
{
    return std::this_thread::get_id() == g_watched.load(std::memory_order_relaxed);
}

void* allocate(std::size_t size)
{
    if (onWatchedThread())
        g_allocations.fetch_add(1);
    // malloc(0) may return null, which the throwing forms would report as bad_alloc, so size 0
    // asks for one byte.
    return std::malloc(size ? size : 1);
}

void release(void* p)
{
    // Deleting null is legal and frees nothing, so it does not count.
    if (p && onWatchedThread())
        g_frees.fetch_add(1);
    std::free(p);
}

} // namespace

void threadallocations::watch(std::thread::id thread)
{
    g_watched.store(thread);
}

std::thread::id threadallocations::watched()
{
    return g_watched.load();
}

void threadallocations::reset()
{
    g_allocations = 0;
    g_frees = 0;
}

int threadallocations::allocations()
{
    return g_allocations.load();
}

int threadallocations::frees()
{
    return g_frees.load();
}

void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
