#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Gives the C library allocator's free memory back to the system once the
// process has gone quiet after a load. glibc hands back only the free top of
// each heap; memory freed below something still in use stays resident, free,
// until malloc_trim(). A decoding frees its file's room, its resampler, its
// pipeline with every element's buffers (on the pipeline's threads, in their
// own heaps), and the mixer lets the pad's last clip go: all of it lies
// between what the window and the other threads allocated meanwhile, and a
// person loading music videos on the pads all day saw the program grow from
// one hundred loads to the next by megabytes the allocator held free.
//
// Debounced: each request() puts the trim a quiet time after it, so a run of
// loads (files dropped on several pads at once, a person choosing one after
// another) is trimmed once, after its last, and never between two loads that
// come within the quiet time. The trim runs on a thread of its own, so the
// thread that asks never waits for it; what other threads allocate meanwhile
// waits only for the heap being trimmed at that moment (malloc_trim takes
// each heap's lock in turn). A trim only gives back pages that are free: one
// that meets a decoding longer than the quiet time changes nothing of it.
//
// Threads: request() on any thread but an audio thread (it takes a lock that
// the trimming thread holds for a few instructions, and wakes that thread:
// a system call). The constructor and the destructor on one control thread.
// The trim runs on the object's own thread.
class IdleTrim
{
public:
    // Shorter than a person takes from one load to the next through the
    // pad's dialogs, so the program is trimmed while the next file is
    // chosen; long enough that decodings ending close together (files
    // dropped on several pads at once) are trimmed once. A longer quiet time
    // left quick loads untrimmed for longer: the heaps spread, and what the
    // window kept between clips then held pages no trim gives back. Each
    // trim costs the next load the page faults of the room it takes again
    // (some 1,900 for a ten-second clip and the mixer's copy of it).
    static constexpr std::chrono::milliseconds DefaultQuiet{1000};

    // The process's own: malloc_trim(0) a DefaultQuiet after the last
    // request. Made at its first use, never destroyed: a request may come
    // from a thread that outlives main() (a pipeline's teardown).
    static IdleTrim& shared();

    // trim: what is done once quiet has passed since the last request.
    IdleTrim(std::chrono::milliseconds quiet, std::function<void()> trim);
    // Ends the trimming thread; a trim not yet due is dropped, one under way
    // is waited for.
    ~IdleTrim();
    IdleTrim(const IdleTrim&) = delete;
    IdleTrim& operator=(const IdleTrim&) = delete;

    // Memory was freed, or will be: trim once the process has been quiet for
    // the quiet time after this. A request that comes while a trim runs
    // brings another trim after it.
    void request();

private:
    void run();

    const std::chrono::milliseconds m_quiet;
    const std::function<void()> m_trim;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_due;
    std::thread m_thread;
};
