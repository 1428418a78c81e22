#pragma once

#include "InsertProcessor.h"

// The insert chains of the physical inputs as the mixer control uses them:
// run in place on the capture thread (process and processStereo never wait;
// a busy, suspended or empty chain passes the audio through, as does one
// whose plug-ins have not been handed the block's rate), and suspended
// around a sample-rate switch. Rates count as equal as the mixer compares
// them (DeviceInfoMap::sameRate).
class InputInserts : public InsertProcessor
{
public:
    // Main thread: every chain passes audio through until resume().
    virtual void suspend() = 0;
    // Main thread: the plug-ins take the rate (when above 0) and the chains
    // run again. Nothing when not suspended.
    virtual void resume(double sampleRate) = 0;
    // Main thread, before a capture starts its cycles at this rate: the
    // plug-ins take it first, since no audio thread may hand it to them.
    // While suspended it waits for the resume.
    virtual void useSampleRate(double sampleRate) = 0;
    // Main thread, on a beat while a capture runs: logs a chain that passes
    // blocks through because its plug-ins were prepared for another rate
    // than the blocks', once until they take a rate again. The audio threads
    // only note it.
    virtual void logUnpreparedRates() = 0;
};
