#pragma once

#include <cstdint>

// Counts what a real-time thread must never do, on that thread only:
// - locks: the pthread mutex, rwlock, spin-lock, semaphore-wait and
//   condition-wait entry points are interposed in this program, so every
//   call made from anywhere in the process (our code, libstdc++'s shared_ptr
//   atomics, Qt) passes through a counter that counts only while the calling
//   thread has counting switched on;
// - system calls: Linux's syscall user dispatch (prctl, kernel 5.11 and
//   later) turns every system call the thread makes while its selector says
//   "block" into a SIGSYS; the handler counts it and performs the call from a
//   small trampoline the kernel lets through, so nothing changes for the
//   caller. This sees every call, also those libc makes inside its own
//   functions (futex wake-ups of condition variables, for example), which no
//   interposition could;
// - voluntary context switches of the thread (getrusage RUSAGE_THREAD, read
//   just before and just after each counted stretch): the thread blocked on
//   something, even through a path neither of the above saw.
namespace rtprobe {

struct Counts
{
    uint64_t locks = 0;
    uint64_t syscalls = 0;
    uint64_t voluntarySwitches = 0;
};

// Whether system calls can be counted on this kernel (checked once).
bool syscallCountingAvailable();

// Arms the calling thread: system call counting is set up but lets calls
// through until begin(). One Session per thread at a time.
class Session
{
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Bracket one counted stretch (for example one mix cycle). The switch
    // count is read before begin() blocks and after end() unblocks, so the
    // probe's own calls are never counted.
    void begin();
    void end();

    // Totals over the counted stretches.
    Counts totals() const { return m_totals; }

private:
    bool m_dispatch = false;
    long m_switchesBefore = 0;
    Counts m_totals;
};

} // namespace rtprobe
