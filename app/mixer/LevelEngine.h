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
// The capture itself is not running yet: start and stop only log, so the
// callers already drive it at the right moments.
class LevelEngine
{
public:
    LevelEngine() = delete;

    // Main thread. (Re)starts capture on device. inputChannels is the
    // device's input channel count; names, leftIds and rightIds describe the
    // rows of the current hardware list, in row order (-1: no right
    // channel). Device 0 or no input channel leaves the engine stopped.
    static void start(AudioChannelManage* owner, ahal::ObjectId device, int inputChannels, const QStringList& names,
                      const std::vector<int>& leftIds, const std::vector<int>& rightIds);
    // Main thread. Harmless when not running.
    static void stop();
    // Main thread: In 1 and In 2 are captured as one stereo pair.
    static void setBound(bool bound);
};
