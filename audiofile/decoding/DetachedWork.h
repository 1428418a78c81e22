#pragma once

#include <functional>

// Work that runs on a thread of its own, which nobody waits for: setting a
// pipeline to null and freeing it, or QtMultimedia's decoder from its start
// to its stop. Either waits for GStreamer's streaming threads, and a
// streaming thread held in a read that does not come back (a network share
// gone during a load) would hold whoever waits, the window with its every
// meter and menu, or the program's end. Such a thread is left behind and
// ends with the process.
//
// Every function: any thread.
class DetachedWork
{
public:
    // Runs `work` on a new thread. Should no thread be had, it runs here.
    static void start(std::function<void()> work);
    // How many threads of such work are running, for tests and benchmarks
    // that wait until all have ended.
    static int running();
};
