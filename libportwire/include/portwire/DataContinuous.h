#pragma once

#include "portwire/PortwireExport.h"

#include <cstdint>
#include <vector>

namespace Portwire {

// A parsed continuous-access frame: a start register, a count and the values
// (16-bit little-endian, raw bytes). Parsed frames carry one leading byte
// (report id or marker) before the frame start.
struct PORTWIRE_EXPORT DataContinuous
{
    uint8_t marker = 0;
    uint8_t frameStart = 0;
    uint16_t length = 0;
    uint8_t reserved = 0;
    uint8_t command = 0;
    uint16_t startAddress = 0;
    uint16_t count = 0;
    std::vector<uint8_t> values;
    uint8_t checksumLow = 0;
    uint8_t checksumHigh = 0;

    // Writes the frame (without the marker) into out. On entry length is the
    // capacity of out; on success the number of bytes written.
    bool toData(uint8_t* out, int& length) const;
};

PORTWIRE_EXPORT bool ParseDataContinuous(const uint8_t* data, int count, DataContinuous& record);

} // namespace Portwire
