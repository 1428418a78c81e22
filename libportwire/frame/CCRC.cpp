/*
 * Computes three checksums over a byte range, with Crc choosing among them by type. Crc8 and Crc32
 * step through lookup tables that are built on the first call and kept as function statics; Crc16
 * is a plain running sum and needs no table. Results are widened to uint32_t, and each of the
 * three returns 0 for a null pointer.
 */
#include "portwire/CCRC.h"

#include <array>

namespace Portwire {

namespace {

// The table is linear over XOR: each entry is the XOR of the base values of
// its set bits. These bases are the device maker's; a textbook CRC-8 table
// gives different checksums.
std::array<uint8_t, 256> makeCrc8Table()
{
    static const uint8_t bases[8] = {0x31, 0x62, 0xC4, 0x88, 0x21, 0x73, 0xE6, 0xCC};
    std::array<uint8_t, 256> table{};
    // Entry 3 has bits 0 and 1 set, so it is 0x31 ^ 0x62 = 0x53; entry 0 stays 0.
    for (int i = 0; i < 256; ++i) {
        uint8_t value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (i & (1 << bit))
                value ^= bases[bit];
        }
        table[i] = value;
    }
    return table;
}

std::array<uint32_t, 256> makeCrc32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

} // namespace

uint32_t CCRC::Crc8(const uint8_t* data, unsigned length)
{
    if (!data)
        return 0;
    static const std::array<uint8_t, 256> table = makeCrc8Table();
    uint8_t value = 0;
    for (unsigned i = 0; i < length; ++i)
        value = table[value ^ data[i]];
    // The final inversion makes an empty, non-null range give 0xFF, while null gives 0.
    return static_cast<uint8_t>(value ^ 0xFF);
}

uint32_t CCRC::Crc16(const uint8_t* data, unsigned length)
{
    if (!data)
        return 0;
    uint16_t sum = 0;
    // Starting at 1 leaves the leading byte out: 0x51 0xC4 0x07 sums to 0xCB and gives 0xFF35.
    for (unsigned i = 1; i < length; ++i)
        sum = static_cast<uint16_t>(sum + data[i]);
    return static_cast<uint16_t>(0x10000u - sum);
}

uint32_t CCRC::Crc32(const uint8_t* data, unsigned length)
{
    if (!data)
        return 0;
    static const std::array<uint32_t, 256> table = makeCrc32Table();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned i = 0; i < length; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t CCRC::Crc(const uint8_t* data, unsigned length, int type)
{
    switch (type) {
    case CRC8:
        return Crc8(data, length);
    case CRC16:
        return Crc16(data, length);
    case CRC32:
        return Crc32(data, length);
    default:
        // Crc8 and Crc16 cannot reach this value, but a valid CRC-32 can, so it does not prove an
        // unknown type.
        return 0xFFFFFFFFu;
    }
}

} // namespace Portwire
