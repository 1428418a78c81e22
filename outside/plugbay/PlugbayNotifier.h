#pragma once

#include <cstdint>

namespace plugbay {

// Delivers the host's parameter-changed callback, always on the main thread.
// Changes a plug-in makes to itself (possibly on an audio thread) only raise a
// flag; a 50 ms timer on the application's thread turns it into one callback.
class PlugbayNotifier
{
public:
    using Callback = void (*)(intptr_t);

    static void setCallback(Callback callback);
    // Real-time safe.
    static void markChanged();
    // Main thread: an editor change calls back at once.
    static void notifyNow();
    // Any thread: makes sure the delivery timer exists on the application's thread.
    static void ensureTimer();
};

} // namespace plugbay
