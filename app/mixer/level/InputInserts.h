#pragma once

#include "InsertProcessor.h"

// The insert chains of the physical inputs as the mixer control uses them:
// run in place on the capture thread (process and processStereo never wait;
// a busy, suspended or empty chain passes the audio through), and suspended
// around a sample-rate switch.
class InputInserts : public InsertProcessor
{
public:
    // Main thread: every chain passes audio through until resume().
    virtual void suspend() = 0;
    // Main thread: the plug-ins take the rate (when above 0) and the chains
    // run again. Nothing when not suspended.
    virtual void resume(double sampleRate) = 0;
};
