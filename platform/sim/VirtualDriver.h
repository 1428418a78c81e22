#pragma once

// The devices of the maker's virtual driver and an unrelated device of
// another maker.

#include "DeviceProfile.h"

#include <vector>

namespace simworld {

class VirtualDriver
{
public:
    // "ToneBenchStream_UID", "ToneBenchChat_UID", "ToneBenchCustom_UID",
    // "ToneBenchMulti_UID", "ToneBenchMulti_2_UID", in that order.
    static std::vector<ahal::DeviceProfile> devices();
    static bool isDriverUid(const std::string& uid);
    // Built-in speakers: where the simulated applications play.
    static ahal::DeviceProfile unrelatedDevice();
    static constexpr const char* kUnrelatedUid = "BuiltInSpeakerDevice";
};

} // namespace simworld
