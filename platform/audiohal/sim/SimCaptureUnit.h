#pragma once

// The capture unit of the simulated layer: an IO proc on the bound device
// whose block calls the client's input callback once per cycle and lets
// render() copy that cycle's input.

#include "CaptureUnit.h"
#include "SimAudioHal.h"

namespace ahal {

class SimCaptureUnit final : public CaptureUnit
{
public:
    SimCaptureUnit(SimAudioHal& hal, SimAudioHal::Impl& impl);
    ~SimCaptureUnit() override;

    Status setEnableIO(Scope scope, uint32_t element, bool enable) override;
    Status setCurrentDevice(ObjectId device) override;
    Status setStreamFormat(Scope scope, uint32_t element, const StreamBasicDescription& format) override;
    Status setInputCallback(InputCallback callback, void* refCon) override;
    Status initialize() override;
    Status uninitialize() override;
    Status start() override;
    Status stop() override;
    Status render(uint32_t* actionFlags, const TimeStamp* timeStamp, uint32_t bus, uint32_t frames,
                  BufferList* data) override;

private:
    void cycle(const TimeStamp* now, const BufferList* input);

    SimAudioHal& m_hal;
    SimAudioHal::Impl& m_impl;
    bool m_inputEnabled = false;
    bool m_outputEnabled = true;
    ObjectId m_device = kUnknownObject;
    bool m_formatSet = false;
    StreamBasicDescription m_format;
    InputCallback m_callback = nullptr;
    void* m_refCon = nullptr;
    bool m_initialized = false;
    IoProcId m_proc = 0;
    // Valid only during a cycle, on the device's IO thread.
    const BufferList* m_cycleInput = nullptr;
};

} // namespace ahal
