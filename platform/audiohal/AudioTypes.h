#pragma once

// The value types of the audio hardware layer: object ids, status codes,
// property addresses, buffer lists and time stamps. They keep the shape and
// the numeric values of the system layer they stand in for, so the calling
// code can follow it line by line and its "err=%d" log lines mean the same.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ahal {

using ObjectId = uint32_t;
constexpr ObjectId kUnknownObject = 0;
constexpr ObjectId kSystemObject = 1;

// Four-character codes as 32-bit integers; a function avoids g++'s
// -Wmultichar warnings on 'abcd' literals.
constexpr uint32_t fourcc(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8
        | uint32_t(uint8_t(c[3]));
}

using Status = int32_t;
constexpr Status kNoError = 0;
constexpr Status kBadObject = Status(fourcc("!obj"));          // dead or unknown object
constexpr Status kUnknownProperty = Status(fourcc("who?"));    // the object has no such property
constexpr Status kUnsupportedFormat = Status(fourcc("!dat"));  // rate or size not supported
constexpr Status kIllegalOperation = Status(fourcc("nope"));
constexpr Status kUnspecifiedError = Status(fourcc("what"));
constexpr Status kNotRunning = Status(fourcc("stop"));
constexpr Status kBadPropertySize = Status(fourcc("!siz"));

// Capture unit results (negative, as the unit layer reports them).
constexpr Status kUnitInvalidProperty = -10879;
constexpr Status kUnitInvalidElement = -10877;
constexpr Status kUnitTooManyFramesToProcess = -10874;
constexpr Status kUnitFormatNotSupported = -10868;
constexpr Status kUnitUninitialized = -10867;
constexpr Status kUnitCannotDoInCurrentContext = -10863;
constexpr Status kUnitInvalidPropertyValue = -10851;

enum class Scope : uint32_t {
    Global = fourcc("glob"),
    Input = fourcc("inpt"),
    Output = fourcc("outp"),
    Wildcard = fourcc("****"),
};

constexpr uint32_t kElementMain = 0;
constexpr uint32_t kElementWildcard = 0xFFFFFFFFu;

// Property selectors the callers use, for listeners, hasProperty() and logs.
namespace selector {
constexpr uint32_t kWildcard = fourcc("****");
constexpr uint32_t kDevices = fourcc("dev#");
constexpr uint32_t kTranslateUidToDevice = fourcc("duid");
constexpr uint32_t kProcessObjectList = fourcc("prs#");
constexpr uint32_t kName = fourcc("lnam");
constexpr uint32_t kManufacturer = fourcc("lmak");
constexpr uint32_t kDeviceUid = fourcc("uid ");
constexpr uint32_t kNominalSampleRate = fourcc("nsrt");
constexpr uint32_t kAvailableNominalSampleRates = fourcc("nsr#");
constexpr uint32_t kBufferFrameSize = fourcc("fsiz");
constexpr uint32_t kBufferFrameSizeRange = fourcc("fsz#");
constexpr uint32_t kStreamConfiguration = fourcc("slay");
constexpr uint32_t kLatency = fourcc("ltnc");
constexpr uint32_t kSafetyOffset = fourcc("saft");
constexpr uint32_t kStreams = fourcc("stm#");
constexpr uint32_t kDeviceIsAlive = fourcc("livn");
constexpr uint32_t kProcessPid = fourcc("ppid");
constexpr uint32_t kProcessBundleId = fourcc("pbid");
constexpr uint32_t kProcessIsRunningOutput = fourcc("piro");
constexpr uint32_t kTapUid = fourcc("tuid");
} // namespace selector

struct PropertyAddress {
    uint32_t selector = 0;
    Scope scope = Scope::Global;
    uint32_t element = kElementMain;
};

inline bool operator==(const PropertyAddress& a, const PropertyAddress& b)
{
    return a.selector == b.selector && a.scope == b.scope && a.element == b.element;
}

// One buffer of interleaved float32 samples.
struct Buffer {
    uint32_t numberChannels = 0;
    uint32_t dataByteSize = 0;
    void* data = nullptr;
};

// Fixed capacity, so a list lives on the stack or in a pre-allocated record.
constexpr uint32_t kMaxBuffers = 32;
struct BufferList {
    uint32_t numberBuffers = 0;
    Buffer buffers[kMaxBuffers];
};

struct TimeStamp {
    double sampleTime = 0;
    uint64_t hostTimeNs = 0;
    double rateScalar = 1.0;
};

struct ValueRange {
    double minimum = 0;
    double maximum = 0;
};

// (now, input data, input time, output data, output time). Runs on the
// device's IO thread, one call at a time.
using IoBlock = std::function<void(const TimeStamp* now, const BufferList* input, const TimeStamp* inputTime,
                                   BufferList* output, const TimeStamp* outputTime)>;
using IoProcId = uint64_t;

// (object, number of addresses, addresses, client data); called on the
// notification thread.
using ListenerProc = Status (*)(ObjectId object, uint32_t numberAddresses, const PropertyAddress* addresses,
                                void* clientData);

struct TapDescription {
    enum class Mute { Unmuted, Muted, MutedWhenTapped };
    std::vector<ObjectId> processes;
    bool stereoMixdown = true;
    Mute mute = Mute::Unmuted;
    std::string name;
};

struct AggregateDescription {
    std::string name;
    std::string uid;
    bool isPrivate = false;
    std::vector<std::string> tapUids;
    std::vector<std::string> subDeviceUids;
};

// The client-side format of the capture unit.
namespace format {
constexpr uint32_t kLinearPcm = fourcc("lpcm");
constexpr uint32_t kFlagIsFloat = 1u << 0;
constexpr uint32_t kFlagIsPacked = 1u << 3;
constexpr uint32_t kFlagIsNonInterleaved = 1u << 5;
constexpr uint32_t kFloatPackedNonInterleaved = kFlagIsFloat | kFlagIsPacked | kFlagIsNonInterleaved; // 41
constexpr uint32_t kFloatPackedInterleaved = kFlagIsFloat | kFlagIsPacked;                            // 9
} // namespace format

struct StreamBasicDescription {
    double sampleRate = 0;
    uint32_t formatId = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
};

} // namespace ahal
