/*
 * Keeps the register values in a map that holds only addresses written so far, with one mutex
 * around each access. The version and update mode setters go through the general setters, which
 * take the lock themselves.
 */
#include "hid/RegisterMap.h"

namespace tbhid {

uint16_t RegisterMap::value(uint16_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_values.find(address);
    return it == m_values.end() ? 0 : it->second;
}

void RegisterMap::setValue(uint16_t address, uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[address] = value;
}

std::vector<uint16_t> RegisterMap::values(uint16_t start, uint16_t count) const
{
    // Held for the whole range, so a setValues() from another thread is seen entirely or not at
    // all.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint16_t> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Addresses wrap at 16 bits: two values from 0xFFFF are those of 0xFFFF and 0. Looking up
        // with find() keeps unwritten registers out of snapshot().
        const auto it = m_values.find(static_cast<uint16_t>(start + i));
        out.push_back(it == m_values.end() ? 0 : it->second);
    }
    return out;
}

void RegisterMap::setValues(uint16_t start, const std::vector<uint16_t>& values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < values.size(); ++i)
        m_values[static_cast<uint16_t>(start + i)] = values[i];
}

void RegisterMap::setPcVersion(int major, int minor, int patch)
{
    // Must not be called with m_mutex held: setValues() locks it, and it is not recursive.
    setValues(PcVersionRegister, {static_cast<uint16_t>(major), static_cast<uint16_t>(minor),
                                  static_cast<uint16_t>(patch)});
}

void RegisterMap::setOtgVersion(int major, int minor, int patch)
{
    setValues(OtgVersionRegister, {static_cast<uint16_t>(major), static_cast<uint16_t>(minor),
                                   static_cast<uint16_t>(patch)});
}

void RegisterMap::setUpdateMode(bool on)
{
    setValue(UpdateModeRegister, on ? 1 : 0);
}

std::map<uint16_t, uint16_t> RegisterMap::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
}

} // namespace tbhid
