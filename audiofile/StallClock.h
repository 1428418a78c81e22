#pragma once

#include <cstdint>
#include <vector>

// How long a decoding has gone without audio, counting only time in which it
// could have made progress: the time the process was stopped (a debugger, a
// shell's Ctrl+Z, a suspended virtual machine) and the time its threads
// waited for a processor on a busy machine do not count; the time its
// threads ran or slept does, so a decoding that hangs without using the
// processor is still stopped after the stall time.
//
// The clock is ticked every TickMs by its owner, with a reading of the
// process: how far its monotonic clock went, and how long each of its
// threads has waited for a processor (Linux's schedstat). Of each tick's
// step, at most MaxStepMs counts: a tick that comes far later than it was
// due shows a pause of the whole process, or of its owner's thread, which
// hands the audio on and so sees no progress then either. From that is
// taken the longest that any one thread of the process waited for a
// processor during the step, yet at least a FloorShare-th of the step counts:
// on a machine so busy that some thread of the process waits all the time,
// a decoding that hangs is still stopped, at the latest after FloorShare
// times the stall time of ticks that come when due. Without schedstat only
// the pauses are taken out.
//
// Which threads: the decoding's own are out of reach where QtMultimedia
// decodes (its pipeline is its own), so the clock watches every thread of
// the process and takes off the longest that any one of them waited: a
// decoding whose thread waited that long was held back at least that long.
// A sum would count several times over what threads waiting side by side
// lost together, reach the whole step on any busy machine, and so leave
// every hang to the floor. A thread outside the decoding that waits takes
// time off too, never below the floor.
//
// read() and nowNs(): any thread; read() reads the process's files. The
// rest: its owner's thread only (the window's, for the decoder), and
// nothing but arithmetic on what it is given, so a test can drive it.
class StallClock
{
public:
    // One thread's wait for a processor since it started, in nanoseconds.
    struct ThreadWait {
        int tid = 0;
        int64_t waitedNs = 0;
    };
    struct Reading {
        // A monotonic clock's time.
        int64_t nowNs = 0;
        // False where the system tells no waits (no schedstat).
        bool hasWaits = false;
        // In the order of their ids.
        std::vector<ThreadWait> waits;
    };

    // How often the owner ticks the clock.
    static constexpr int TickMs = 250;
    // The most one tick counts.
    static constexpr int MaxStepMs = 2 * TickMs;
    // At least this share of each step (as 1/FloorShare) counts.
    static constexpr int FloorShare = 10;

    // The process's monotonic clock and its threads' waits, now.
    static Reading read();
    // The monotonic clock alone, now.
    static int64_t nowNs();

    // Starts counting from zero, with the reading as the start of the first
    // step.
    void start(Reading reading);
    // Counts from zero again, as of `nowNs` (a new piece of audio came): of
    // the step under way only what lies after it will count.
    void restart(int64_t nowNs);
    // Ends a step: counts what of it the decoding could have used.
    void tick(Reading reading);
    // What has counted since the last start or restart, in milliseconds.
    int64_t countedMs() const { return m_countedNs / 1000000; }

private:
    int64_t longestWaitNs(const Reading& reading) const;

    Reading m_last;
    int64_t m_restartedNs = 0;
    int64_t m_countedNs = 0;
};
