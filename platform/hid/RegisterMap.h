#pragma once

#include "hid/HidExport.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace tbhid {

// The interface's registers: 16-bit values at 16-bit addresses, 0 until
// written. Thread-safe; shared by the simulated HID devices of one interface.
class TBHID_API RegisterMap
{
public:
    static constexpr uint16_t PcVersionRegister = 11;   // 11..13: major, minor, patch
    static constexpr uint16_t OtgVersionRegister = 16;  // 16..18
    static constexpr uint16_t UpdateModeRegister = 0x1008;

    uint16_t value(uint16_t address) const;
    void setValue(uint16_t address, uint16_t value);
    std::vector<uint16_t> values(uint16_t start, uint16_t count) const;
    void setValues(uint16_t start, const std::vector<uint16_t>& values);

    void setPcVersion(int major, int minor, int patch);
    void setOtgVersion(int major, int minor, int patch);
    void setUpdateMode(bool on);

    // Every register written so far, in address order.
    std::map<uint16_t, uint16_t> snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::map<uint16_t, uint16_t> m_values;
};

} // namespace tbhid
