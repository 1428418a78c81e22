/*
 * Describes the virtual driver's devices and one unrelated output as plain profiles; adding them
 * to an audio layer is left to the caller. The profiles are built anew on each call, and
 * isDriverUid() searches that same list, so a device added to it is recognized without further
 * changes.
 */
#include "VirtualDriver.h"

namespace simworld {

namespace {

// All channels of a direction form a single stream, so 8 outs give {8}. A count of 0 leaves that
// direction's stream list as it was.
ahal::DeviceProfile virtualDevice(const char* uid, const char* name, uint32_t outs, uint32_t ins)
{
    ahal::DeviceProfile s;
    s.uid = uid;
    s.name = name;
    s.manufacturer = "Kelvo Virtual";
    s.kind = ahal::DeviceProfile::Kind::Virtual;
    if (ins)
        s.inputStreams = {ins};
    if (outs)
        s.outputStreams = {outs};
    s.nominalRate = 48000;
    s.bufferFrameSize = 512;
    s.clockOrder = 2;
    return s;
}

} // namespace

std::vector<ahal::DeviceProfile> VirtualDriver::devices()
{
    // The order matters: the clock group below is assigned by index, so the two multi-channel
    // devices must stay at positions 3 and 4.
    std::vector<ahal::DeviceProfile> out{
        virtualDevice("ToneBenchStream_UID", "ToneBench Stream", 2, 2),
        virtualDevice("ToneBenchChat_UID", "ToneBench Chat", 2, 2),
        virtualDevice("ToneBenchCustom_UID", "ToneBench Custom", 2, 2),
        virtualDevice("ToneBenchMulti_UID", "ToneBench Multi", 8, 2),
        virtualDevice("ToneBenchMulti_2_UID", "ToneBench Multi 2", 10, 4),
    };
    // The two multi-channel devices share one clock.
    out[3].clockGroup = out[4].clockGroup = "ToneBenchMulti";
    return out;
}

bool VirtualDriver::isDriverUid(const std::string& uid)
{
    for (const auto& d : devices())
        if (d.uid == uid)
            return true;
    return false;
}

ahal::DeviceProfile VirtualDriver::unrelatedDevice()
{
    ahal::DeviceProfile s;
    s.uid = kUnrelatedUid;
    s.name = "Built-in Output";
    s.manufacturer = "Generic Audio";
    s.kind = ahal::DeviceProfile::Kind::Physical;
    s.outputStreams = {2};
    s.nominalRate = 48000;
    s.bufferFrameSize = 512;
    s.outputLatency = 32;
    s.clockOrder = 1;
    return s;
}

} // namespace simworld
