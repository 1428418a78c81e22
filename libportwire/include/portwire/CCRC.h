#pragma once

#include "portwire/PortwireExport.h"

#include <cstdint>

namespace Portwire {

enum CRCType { CRC8 = 0, CRC16 = 1, CRC32 = 2 };

// Checksums over raw frame bytes. Crc16 is the request checksum rule (two's
// complement of the byte sum, byte 0 skipped); Crc8 keeps the device maker's
// own table, which is not the textbook CRC-8.
class PORTWIRE_EXPORT CCRC
{
public:
    static uint32_t Crc8(const uint8_t* data, unsigned length);
    static uint32_t Crc16(const uint8_t* data, unsigned length);
    static uint32_t Crc32(const uint8_t* data, unsigned length);
    static uint32_t Crc(const uint8_t* data, unsigned length, int type);
};

} // namespace Portwire
