#pragma once

// What a simulated audio device is made of.

#include "AudioTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace ahal {

struct DeviceProfile {
    enum class Kind { Physical, Virtual, Aggregate };

    // The device's entry in the IO registry: its registry name (may differ
    // from the device name) and the USB ids, found on the entry itself
    // (depth 0) or on one of its parents.
    struct UsbRecord {
        std::string registryName;
        int vendorId = 0;
        int productId = 0;
        int depth = 0;
    };

    std::string uid;
    std::string name;
    std::string manufacturer;
    Kind kind = Kind::Physical;
    std::vector<uint32_t> inputStreams;   // channels per stream
    std::vector<uint32_t> outputStreams;
    double nominalRate = 48000;
    std::vector<ValueRange> availableRates;  // empty: the six common rates 44100..192000
    uint32_t bufferFrameSize = 512;
    uint32_t minBufferFrameSize = 8;
    uint32_t maxBufferFrameSize = 8192;
    uint32_t inputLatency = 0;
    uint32_t outputLatency = 0;
    uint32_t inputSafetyOffset = 0;
    uint32_t outputSafetyOffset = 0;
    uint32_t streamLatency = 0;
    std::optional<UsbRecord> usb;
    // Devices of one non-empty clock group change rate together.
    std::string clockGroup;
    // Lock-step order among cycles due at the same time: lower first
    // (producers before consumers).
    int clockOrder = 1;
    // Real-time pacing only: how fast (+) or slow (-) the device's clock runs
    // against the host clock, in parts per million.
    double driftPpm = 0;

    static std::vector<ValueRange> commonRates();
    static bool rateSupported(const std::vector<ValueRange>& ranges, double rate);
};

} // namespace ahal
