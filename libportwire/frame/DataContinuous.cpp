/*
 * Converts continuous-access frames between raw bytes and a DataContinuous record. Parsing expects
 * one leading byte before the frame, while toData leaves that byte out, so its output needs a byte
 * put in front before it can be parsed again. The checksum and the count are carried as stored,
 * neither computed nor compared here.
 */
#include "portwire/DataContinuous.h"

#include <cstring>
#include <iostream>

namespace Portwire {

namespace {
constexpr int kFixedBytes = 10;    // leading byte, header, start, count
constexpr int kMinFrameLength = 11; // header, start, count, checksum
} // namespace

bool ParseDataContinuous(const uint8_t* data, int count, DataContinuous& record)
{
    if (!data || count < 10) {
        std::cerr << "Data length too short to parse DataContinuous structure." << std::endl;
        return false;
    }
    // Clears what an earlier parse left. A length mismatch below therefore returns false with the
    // head fields already filled and values empty, whereas too few bytes leave the record
    // untouched.
    record = DataContinuous();
    record.marker = data[0];
    record.frameStart = data[1];
    record.length = static_cast<uint16_t>(data[2] | (data[3] << 8));
    record.reserved = data[4];
    record.command = data[5];
    record.startAddress = static_cast<uint16_t>(data[6] | (data[7] << 8));
    record.count = static_cast<uint16_t>(data[8] | (data[9] << 8));

    // The frame follows the leading byte and must fit in the bytes given.
    const int frameLength = record.length;
    // The 1 is the leading byte. Passing this check also bounds the checksum reads below, whose
    // last index equals frameLength.
    if (frameLength < kMinFrameLength || 1 + frameLength > count) {
        std::cerr << "Data length mismatch with frame length." << std::endl;
        return false;
    }
    // The size of values comes from the frame length, not from record.count: length 15 gives 4
    // value bytes at 10 to 13 and the checksum at 14 and 15.
    const int valueBytes = frameLength - kMinFrameLength;
    record.values.assign(data + kFixedBytes, data + kFixedBytes + valueBytes);
    record.checksumLow = data[kFixedBytes + valueBytes];
    record.checksumHigh = data[kFixedBytes + valueBytes + 1];
    return true;
}

bool DataContinuous::toData(uint8_t* out, int& length) const
{
    if (!out) {
        std::cerr << "Buffer is null!" << std::endl;
        return false;
    }
    // Nine bytes precede the values: five of head, two of start address, two of count.
    const int needed = 9 + static_cast<int>(values.size()) + 2;
    if (length < needed) {
        std::cerr << "Buffer too small for DataContinuous frame." << std::endl;
        return false;
    }
    int i = 0;
    out[i++] = frameStart;
    out[i++] = static_cast<uint8_t>(this->length & 0xFF);
    out[i++] = static_cast<uint8_t>(this->length >> 8);
    out[i++] = reserved;
    out[i++] = command;
    out[i++] = static_cast<uint8_t>(startAddress & 0xFF);
    out[i++] = static_cast<uint8_t>(startAddress >> 8);
    out[i++] = static_cast<uint8_t>(count & 0xFF);
    out[i++] = static_cast<uint8_t>(count >> 8);
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!values.empty())
        std::memcpy(out + i, values.data(), values.size());
    i += static_cast<int>(values.size());
    out[i++] = checksumLow;
    out[i++] = checksumHigh;
    length = i;
    return true;
}

} // namespace Portwire
