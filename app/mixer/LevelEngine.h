#pragma once

#include "AudioTypes.h"

#include <QStringList>

#include <vector>

class AudioChannelManage;

// Captures the connected interface's hardware inputs and hands every input
// cycle to the mixer, the recorder and the plug-in chains; its held peaks
// become the owner's hardwareLevelUpdated and fxLevelUpdated signals. One
// per process: the mixer control object starts it when an interface is
// configured, restarts it when the hardware list changes and stops it when
// the interface goes away or the program ends.
//
// Capture runs on a capture unit of the owner's audio layer, on the device's
// IO thread, feeding the owner's mixer and recorder and running the owner's
// insert chains (see level/InputCycle). That thread never allocates, logs,
// posts an event or takes a lock: it publishes the held peaks in atomics
// every second cycle, and a timer of the owner's thread turns the newest
// publication into the level signals (Timings::levelDeliveryMs).
class LevelEngine
{
public:
    LevelEngine() = delete;

    // Main thread. (Re)starts capture on device. inputChannels is the
    // device's input channel count; names, leftIds and rightIds describe the
    // rows of the current hardware list, in row order (-1: no right
    // channel); a first row with a right channel is the bound In 1/2.
    // Device 0 or no input channel leaves the engine stopped. Without an
    // owner the process-wide audio layer, mixer, recorder and chains are
    // used and no level is emitted.
    static void start(AudioChannelManage* owner, ahal::ObjectId device, int inputChannels, const QStringList& names,
                      const std::vector<int>& leftIds, const std::vector<int>& rightIds);
    // Main thread. When it returns, no input cycle runs any more. Harmless
    // when not running.
    static void stop();
    // Main thread: In 1 and In 2 are captured as one stereo pair from the
    // next cycle on.
    static void setBound(bool bound);

    // Main thread: whether capture runs, and on which device.
    static bool isRunning();
    static ahal::ObjectId device();
    // Main thread: the rate the capture runs its cycles at, which its
    // insert chains were handed before its first cycle; 0 when it does not
    // run.
    static double sampleRate();
    // Main thread: emits the levels of the newest publication of the peaks
    // when there is one not emitted yet, unless it is all zero and zero was
    // emitted last (see level/LevelRest); returns whether it emitted. The
    // delivery timer calls it on every beat; tests may call it in lock-step
    // time.
    static bool deliverLevels();
};
