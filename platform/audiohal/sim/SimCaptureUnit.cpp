/*
 * Offers a device's input as a unit that is configured, initialized, started and then read from a
 * callback. start() registers a procedure that calls cycle() on the device's clock thread; cycle()
 * publishes the input in m_cycleInput and calls the client, which calls render() to copy the
 * samples out. Device and format are frozen while initialized, because initialize() checks them
 * against each other. m_proc is nonzero while the unit owns a procedure, and startedCaptureUnits
 * is raised and lowered with it.
 */
#include "SimCaptureUnit.h"

#include "DeviceClock.h"
#include "SimAudioHalImpl.h"

#include <algorithm>
#include <cstring>

namespace ahal {

SimCaptureUnit::SimCaptureUnit(SimAudioHal& hal, SimAudioHal::Impl& impl) : m_hal(hal), m_impl(impl) {}

SimCaptureUnit::~SimCaptureUnit()
{
    uninitialize();
}

Status SimCaptureUnit::setEnableIO(Scope scope, uint32_t element, bool enable)
{
    if (m_initialized)
        return kUnitCannotDoInCurrentContext;
    if (scope == Scope::Input && element == kInputElement)
        m_inputEnabled = enable;
    else if (scope == Scope::Output && element == kOutputElement)
        m_outputEnabled = enable;
    else
        return kUnitInvalidElement;
    return kNoError;
}

Status SimCaptureUnit::setCurrentDevice(ObjectId device)
{
    if (m_initialized)
        return kUnitCannotDoInCurrentContext;
    double rate = 0;
    // The rate serves only to find out whether the device answers; it is read again in
    // initialize().
    if (Status s = m_hal.nominalSampleRate(device, rate))
        return s == kBadObject ? kBadObject : kUnitInvalidPropertyValue;
    m_device = device;
    return kNoError;
}

Status SimCaptureUnit::setStreamFormat(Scope scope, uint32_t element, const StreamBasicDescription& format)
{
    if (m_initialized)
        return kUnitCannotDoInCurrentContext;
    // The flags must match one of the two layouts exactly, and the negated comparison also turns
    // away a NaN rate.
    if (format.formatId != format::kLinearPcm || format.bitsPerChannel != 32
        || (format.formatFlags != format::kFloatPackedNonInterleaved
            && format.formatFlags != format::kFloatPackedInterleaved)
        || format.channelsPerFrame == 0 || !(format.sampleRate > 0))
        return kUnitFormatNotSupported;
    // Captured samples leave through the output side of the input element, so this is the format
    // render() delivers.
    if (scope == Scope::Output && element == kInputElement) {
        m_format = format;
        m_formatSet = true;
        return kNoError;
    }
    if (scope == Scope::Input && element == kOutputElement)
        return kNoError;  // the playback side is not used
    return kUnitInvalidElement;
}

Status SimCaptureUnit::setInputCallback(InputCallback callback, void* refCon)
{
    // Tied to the procedure and not to m_initialized: the callback can still be set after
    // initialize(), but not while a clock thread may read it.
    if (m_proc)
        return kUnitCannotDoInCurrentContext;
    m_callback = callback;
    m_refCon = refCon;
    return kNoError;
}

Status SimCaptureUnit::initialize()
{
    {
        // Asked before any other check, so even an initialized unit can report a fault here.
        std::lock_guard<std::mutex> lock(m_impl.mutex);
        if (Status s = m_impl.takeFault(SimAudioHal::Op::CaptureInitialize))
            return s;
    }
    if (m_initialized)
        return kNoError;
    if (!m_inputEnabled)
        return kUnitInvalidElement;
    double rate = 0;
    if (m_device == kUnknownObject || m_hal.nominalSampleRate(m_device, rate) != kNoError)
        return kBadObject;
    std::vector<uint32_t> streams;
    if (Status s = m_hal.streamConfiguration(m_device, Scope::Input, streams))
        return s;
    uint32_t channels = 0;
    for (uint32_t c : streams)
        channels += c;
    if (channels == 0)
        return kUnitInvalidElement;
    // The default is the device's rate and all its channels, one buffer each, hence 4 bytes per
    // frame for a single float. m_formatSet stays false, so a later initialize() on another device
    // derives it again.
    if (!m_formatSet) {
        m_format.sampleRate = rate;
        m_format.formatId = format::kLinearPcm;
        m_format.formatFlags = format::kFloatPackedNonInterleaved;
        m_format.bytesPerPacket = m_format.bytesPerFrame = 4;
        m_format.framesPerPacket = 1;
        m_format.channelsPerFrame = channels;
        m_format.bitsPerChannel = 32;
    }
    // The unit does not convert rates or invent channels.
    if (m_format.sampleRate != rate || m_format.channelsPerFrame > channels)
        return kUnitFormatNotSupported;
    m_initialized = true;
    return kNoError;
}

Status SimCaptureUnit::uninitialize()
{
    stop();
    // stop() clears m_proc itself unless it ran inside a cycle of this device, so the count drops
    // once per start.
    if (m_proc) {
        // Stopped from its own callback earlier: the proc goes now.
        m_hal.destroyIOProcID(m_device, m_proc);
        m_proc = 0;
        m_impl.startedCaptureUnits.fetch_sub(1);
    }
    m_initialized = false;
    return kNoError;
}

Status SimCaptureUnit::start()
{
    {
        std::lock_guard<std::mutex> lock(m_impl.mutex);
        if (Status s = m_impl.takeFault(SimAudioHal::Op::CaptureStart))
            return s;
    }
    if (!m_initialized)
        return kUnitUninitialized;
    if (m_proc)
        return kNoError;
    IoProcId proc = 0;
    // The block captures `this`, so the procedure must be gone before the unit is; the destructor
    // calls uninitialize() for that.
    Status s = m_hal.createIOProcIDWithBlock(
        m_device,
        [this](const TimeStamp* now, const BufferList* in, const TimeStamp*, BufferList*, const TimeStamp*) {
            cycle(now, in);
        },
        proc);
    if (s != kNoError)
        return s;
    if ((s = m_hal.deviceStart(m_device, proc)) != kNoError) {
        // Leaves m_proc at 0 and the count untouched, so start() can be tried again.
        m_hal.destroyIOProcID(m_device, proc);
        return s;
    }
    // The first cycle may run before this store, which is why cycle() and render() do not consult
    // m_proc.
    m_proc = proc;
    m_impl.startedCaptureUnits.fetch_add(1);
    return kNoError;
}

Status SimCaptureUnit::stop()
{
    if (!m_proc)
        return kNoError;
    m_hal.deviceStop(m_device, m_proc);
    DeviceClock* clock = DeviceClock::current();
    // Here the procedure may be the very one executing, so it is stopped but not yet destroyed.
    if (clock && clock->device() == m_device)
        return kNoError;  // takes effect at the next cycle; the proc goes at uninitialize
    m_hal.destroyIOProcID(m_device, m_proc);  // a dead device answers, and releases, too
    m_proc = 0;
    m_impl.startedCaptureUnits.fetch_sub(1);
    return kNoError;
}

void SimCaptureUnit::cycle(const TimeStamp* now, const BufferList* input)
{
    DeviceClock* clock = DeviceClock::current();
    if (!clock || !m_callback)
        return;
    // Valid only during the callback; clearing it afterwards makes render() refuse calls from
    // outside. The client gets no data pointer and has to fetch the samples through render().
    m_cycleInput = input;
    uint32_t flags = 0;
    m_callback(m_refCon, &flags, now, kInputElement, clock->cycleFrames(), nullptr);
    m_cycleInput = nullptr;
}

Status SimCaptureUnit::render(uint32_t* actionFlags, const TimeStamp* timeStamp, uint32_t bus, uint32_t frames,
                              BufferList* data)
{
    (void)actionFlags;
    (void)timeStamp;
    DeviceClock* clock = DeviceClock::current();
    // The clock alone does not suffice: another procedure of the same device runs on the same
    // thread, and m_cycleInput tells whether this unit's callback is active.
    if (!clock || clock->device() != m_device || !m_cycleInput) {
        // Outside a cycle of this unit.
        double rate = 0;
        if (m_device != kUnknownObject && m_hal.nominalSampleRate(m_device, rate) == kBadObject)
            return kBadObject;
        return kUnitCannotDoInCurrentContext;
    }
    if (bus != kInputElement)
        return kUnitInvalidElement;
    if (!data)
        return kUnitInvalidPropertyValue;
    // Compared again because the device's rate may have changed since initialize(), and nothing
    // here converts rates.
    if (clock->cycleRate() != m_format.sampleRate)
        return kUnitFormatNotSupported;
    // Fewer frames are allowed; each call copies from the start of the cycle, so a second call
    // does not continue the first.
    if (frames > clock->cycleFrames())
        return kUnitTooManyFramesToProcess;

    const uint32_t channels = m_format.channelsPerFrame;
    const bool interleaved = m_format.formatFlags == format::kFloatPackedInterleaved;
    const uint32_t needBuffers = interleaved ? 1 : channels;
    // For 512 stereo frames this is one buffer of 4096 bytes interleaved, or two of 2048 bytes
    // otherwise.
    const uint32_t bytesPerBuffer = frames * sizeof(float) * (interleaved ? channels : 1);
    if (data->numberBuffers < needBuffers)
        return kUnitInvalidPropertyValue;
    // All buffers are checked before the first write, so a refused call leaves the caller's list
    // unchanged.
    for (uint32_t b = 0; b < needBuffers; ++b)
        if (!data->buffers[b].data || data->buffers[b].dataByteSize < bytesPerBuffer)
            return kUnitTooManyFramesToProcess;

    // Numbers channels across streams: with streams {2, 1}, output channel 2 comes from channel 0
    // of the second stream. Device channels beyond the format's count are ignored.
    uint32_t channel = 0;
    for (uint32_t s = 0; s < m_cycleInput->numberBuffers && channel < channels; ++s) {
        const Buffer& src = m_cycleInput->buffers[s];
        const float* in = static_cast<const float*>(src.data);
        for (uint32_t k = 0; k < src.numberChannels && channel < channels; ++k, ++channel) {
            float* out = static_cast<float*>(data->buffers[interleaved ? 0 : channel].data);
            for (uint32_t f = 0; f < frames; ++f) {
                // Each input stream is interleaved: frame 10 of channel 1 in a stereo stream is
                // in[21].
                const float v = in[size_t(f) * src.numberChannels + k];
                if (interleaved)
                    out[size_t(f) * channels + channel] = v;
                else
                    out[f] = v;
            }
        }
    }
    for (uint32_t b = 0; b < needBuffers; ++b) {
        // Shrinks the size to what was written. A caller that reuses the list must restore it
        // first: after 256 frames, a request for 512 would fail the size check above.
        data->buffers[b].dataByteSize = bytesPerBuffer;
        data->buffers[b].numberChannels = interleaved ? channels : 1;
    }
    return kNoError;
}

} // namespace ahal
