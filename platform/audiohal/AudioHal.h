#pragma once

// The audio hardware layer: devices, processes, process taps, aggregate
// devices, IO procedures, property listeners, capture units and the USB ids
// of audio devices. One instance is installed at start-up; everything else
// reaches it through instance().
//
// Contracts every implementation keeps:
// - Object ids are never reused in a run; a dead or unknown object gives kBadObject.
// - An IO block runs only between deviceStart and deviceStop, on its device's
//   IO thread, never concurrently with itself; output buffers are zeroed
//   before each call. deviceStop off the IO thread returns only after a
//   running call has finished; from the IO thread it takes effect at the
//   next cycle. destroyIOProcID stops the proc and releases its block (and
//   what the block captured) before returning.
// - Listeners run serially on one notification thread, never on an IO
//   thread, with no lock of the layer held. After removePropertyListener
//   returns, the listener is not running and will not be called again
//   (unless called from the listener itself).
// - setNominalSampleRate returns at once; the rate is applied after a short
//   delay and then announced ('nsrt'), for the program's own changes too.
//   An unsupported rate gives kUnsupportedFormat and keeps the old rate;
//   setting the current rate is a no-op without notification.
// - Adding or removing a device, aggregates included, announces 'dev#' on
//   the system object; process changes announce 'prs#'.

#include "AudioTypes.h"
#include "CaptureUnit.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ahal {

class AudioHal
{
public:
    virtual ~AudioHal();

    // The installed layer. Install before any service uses it; installing
    // replaces (and shuts down) the previous one.
    static AudioHal& instance();
    static void install(std::unique_ptr<AudioHal> hal);
    static bool isInstalled();

    // --- System object
    virtual Status devices(std::vector<ObjectId>& out) = 0;                  // 'dev#', in system order
    virtual ObjectId translateUidToDevice(std::string_view uid) = 0;        // 'duid'; 0 = none
    virtual Status processObjects(std::vector<ObjectId>& out) = 0;           // 'prs#'
    virtual bool hasProperty(ObjectId object, const PropertyAddress& address) = 0;

    // --- Devices (strings are UTF-8)
    virtual Status objectName(ObjectId object, std::string& out) = 0;        // 'lnam'
    virtual Status manufacturer(ObjectId object, std::string& out) = 0;      // 'lmak'
    virtual Status deviceUid(ObjectId device, std::string& out) = 0;         // 'uid '
    virtual Status nominalSampleRate(ObjectId device, double& out) = 0;      // 'nsrt'
    virtual Status setNominalSampleRate(ObjectId device, double rate) = 0;
    virtual Status availableNominalSampleRates(ObjectId device, std::vector<ValueRange>& out) = 0; // 'nsr#'
    virtual Status bufferFrameSize(ObjectId device, Scope scope, uint32_t& out) = 0;              // 'fsiz'
    virtual Status setBufferFrameSize(ObjectId device, uint32_t frames) = 0;
    virtual Status bufferFrameSizeRange(ObjectId device, ValueRange& out) = 0;                    // 'fsz#'
    // 'slay': one entry per stream (buffer) with its channel count.
    virtual Status streamConfiguration(ObjectId device, Scope scope, std::vector<uint32_t>& channelsPerBuffer) = 0;
    virtual Status latency(ObjectId device, Scope scope, uint32_t& frames) = 0;         // 'ltnc'
    virtual Status safetyOffset(ObjectId device, Scope scope, uint32_t& frames) = 0;    // 'saft'
    virtual Status streams(ObjectId device, Scope scope, std::vector<ObjectId>& out) = 0; // 'stm#'
    virtual Status streamLatency(ObjectId stream, uint32_t& frames) = 0;                 // stream 'ltnc'

    // --- Process objects
    virtual Status processPid(ObjectId process, int32_t& pid) = 0;                 // 'ppid'
    virtual Status processBundleId(ObjectId process, std::string& out) = 0;        // 'pbid'
    virtual Status processIsRunningOutput(ObjectId process, uint32_t& running) = 0; // 'piro'

    // --- Process taps and aggregate devices
    virtual Status createProcessTap(const TapDescription& description, ObjectId& tap) = 0;
    virtual Status destroyProcessTap(ObjectId tap) = 0;
    virtual Status tapUid(ObjectId tap, std::string& out) = 0;                     // 'tuid'
    // An aggregate has one 2-channel input stream per tap.
    virtual Status createAggregateDevice(const AggregateDescription& description, ObjectId& device) = 0;
    virtual Status destroyAggregateDevice(ObjectId device) = 0;

    // --- IO procedures
    virtual Status createIOProcIDWithBlock(ObjectId device, IoBlock block, IoProcId& proc) = 0;
    virtual Status destroyIOProcID(ObjectId device, IoProcId proc) = 0;
    virtual Status deviceStart(ObjectId device, IoProcId proc) = 0;
    virtual Status deviceStop(ObjectId device, IoProcId proc) = 0;

    // --- Listeners
    virtual Status addPropertyListener(ObjectId object, const PropertyAddress& address, ListenerProc proc,
                                       void* clientData) = 0;
    virtual Status removePropertyListener(ObjectId object, const PropertyAddress& address, ListenerProc proc,
                                          void* clientData) = 0;

    // --- Input capture
    virtual Status newCaptureUnit(std::unique_ptr<CaptureUnit>& out) = 0;

    // --- IO registry: the USB ids of the audio device registered under this
    // name (case-insensitive, first match, ids on the entry or up to 7 parents).
    virtual bool usbIdsForDeviceName(std::string_view registryName, int& vendorId, int& productId) = 0;
};

} // namespace ahal
