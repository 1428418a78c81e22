#pragma once

#include <cstddef>

// Keeps the C library allocator's two thresholds where the program sets them,
// instead of where glibc moves them on its own. glibc hands a block of at
// least its mapping threshold to the system on its own, and gives the free top
// of a heap back once it is larger than its trimming threshold; both start at
// 128 KiB. Each time a mapped block is freed, it raises the mapping threshold
// to that block's size and the trimming threshold to twice that (up to 32 and
// 64 MiB). The first clip of ten seconds a pad let go (some 4 MB of samples,
// decoded, then copied by the mixer) thus let every heap keep up to 8 MB free
// at its top for good: the heaps of GStreamer's streaming threads, a new one
// now and then, each kept what its decodings had freed, and a person loading
// music videos on the pads saw the program grow by some 25 MB from the 100th
// load to the 300th, all of it memory the allocator held free.
//
// Set once, neither moves: a heap's free top goes back to the system beyond
// glibc's starting trimming threshold, and a block below MappingThreshold (the
// most glibc would raise that threshold to) comes from the heaps, so a clip's
// room is used again as glibc uses it once the threshold has risen (mapped
// afresh for every clip, the pages of a ten-second clip's two copies took the
// window's thread 45 to 85 ms more per load). Longer blocks (a clip of more
// than 87 s) are mapped, as before.
//
// Main thread, once, first thing in main(), before any other thread starts.
class AllocatorThresholds
{
public:
    AllocatorThresholds() = delete;

    static constexpr size_t MappingThreshold = size_t(32) << 20;
    static constexpr size_t TrimThreshold = size_t(128) << 10;

    // False where the allocator takes no such setting (another C library, or
    // a sanitizer's allocator): the program runs on as it did.
    static bool fix();
};
