#pragma once

#include "portwire/PortwireExport.h"

#include <cstdint>
#include <vector>

namespace Portwire {

// A parsed random-access frame: (address, value) pairs, 16-bit little-endian,
// kept as raw bytes. The number of pairs follows from the frame length.
struct PORTWIRE_EXPORT DataRandom
{
    uint8_t marker = 0;
    uint8_t frameStart = 0;
    uint16_t length = 0;
    uint8_t reserved = 0;
    uint8_t command = 0;
    std::vector<uint8_t> addresses;
    std::vector<uint8_t> values;
    uint8_t checksumLow = 0;
    uint8_t checksumHigh = 0;

    int entryCount() const { return static_cast<int>(addresses.size() / 2); }

    // Writes marker and frame into out. On entry length is the capacity of
    // out; on success it is the number of bytes written. False when out is
    // null or the frame does not fit.
    bool toData(uint8_t* out, int& length) const;
};

// Fills record from a received frame (optionally led by the 0x4B marker).
// False, with a line on standard error, when the bytes cannot hold the frame.
PORTWIRE_EXPORT bool ParseDataRandom(const uint8_t* data, int count, DataRandom& record);

} // namespace Portwire
