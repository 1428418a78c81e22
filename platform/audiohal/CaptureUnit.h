#pragma once

// Input capture on one device, in the shape of the system's hardware output
// unit used capture-only: enable IO, bind a device, set the client format and
// an input callback, then render each cycle's input from inside the callback.
// Destroying the unit disposes of it (stopping it first).

#include "AudioTypes.h"

namespace ahal {

// (refCon, action flags, time stamp, bus, frames, data). Data is null: the
// callback pulls the samples with render(). Runs on the device's IO thread.
using InputCallback = Status (*)(void* refCon, uint32_t* actionFlags, const TimeStamp* timeStamp, uint32_t bus,
                                 uint32_t frames, BufferList* data);

class CaptureUnit
{
public:
    static constexpr uint32_t kOutputElement = 0;
    static constexpr uint32_t kInputElement = 1;

    virtual ~CaptureUnit();

    // Input is element 1 of the input scope, output element 0 of the output scope.
    virtual Status setEnableIO(Scope scope, uint32_t element, bool enable) = 0;
    virtual Status setCurrentDevice(ObjectId device) = 0;
    // The format the client receives: set on the output scope of element 1.
    // The rate must be the device's own; the unit does not convert.
    virtual Status setStreamFormat(Scope scope, uint32_t element, const StreamBasicDescription& format) = 0;
    virtual Status setInputCallback(InputCallback callback, void* refCon) = 0;

    virtual Status initialize() = 0;
    virtual Status uninitialize() = 0;
    virtual Status start() = 0;
    // Synchronous off the IO thread: no callback runs after it returns.
    virtual Status stop() = 0;

    // Only from inside the input callback: copies the cycle's input into
    // data (one buffer per channel, or one interleaved buffer) and sets
    // each dataByteSize.
    virtual Status render(uint32_t* actionFlags, const TimeStamp* timeStamp, uint32_t bus, uint32_t frames,
                          BufferList* data) = 0;
};

} // namespace ahal
