/*
 * Converts random-access frames between raw bytes and a DataRandom record. On the wire each entry
 * interleaves address and value; the record splits them into two parallel byte vectors, and toData
 * weaves them together again. Length and checksum are carried as stored, so code that changes the
 * entries of a record must update both before calling toData.
 */
#include "portwire/DataRandom.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace Portwire {

namespace {
constexpr int kHeaderBytes = 5;   // frame start, two length bytes, reserved, command
constexpr int kMinFrameLength = 7; // header and checksum, no entries
} // namespace

bool ParseDataRandom(const uint8_t* data, int count, DataRandom& record)
{
    if (!data || count < 10) {
        std::cerr << "Data length too short to parse DataRandom structure." << std::endl;
        return false;
    }
    record = DataRandom();
    int offset = 0;
    // The marker is optional: without it the frame begins at byte 0 and record.marker keeps its
    // default 0.
    if (data[0] == 0x4B) {
        record.marker = 0x4B;
        offset = 1;
    }
    const uint8_t* frame = data + offset;
    record.frameStart = frame[0];
    record.length = static_cast<uint16_t>(frame[1] | (frame[2] << 8));
    record.reserved = frame[3];
    record.command = frame[4];

    // The frame must lie wholly inside the bytes given, and be long enough to
    // hold its header and checksum; entries are sized from the length.
    const int frameLength = record.length;
    if (frameLength < kMinFrameLength || offset + frameLength > count) {
        std::cerr << "Data length mismatch with frame length." << std::endl;
        return false;
    }
    // Each entry takes four bytes, so length 15 gives (15 - 7) / 4 = 2 entries, and the checksum
    // follows at payload[8] and payload[9].
    const int entries = (frameLength - kMinFrameLength) / 4;
    const uint8_t* payload = frame + kHeaderBytes;
    record.addresses.resize(static_cast<size_t>(entries) * 2);
    record.values.resize(static_cast<size_t>(entries) * 2);
    // Entry i occupies payload bytes 4i to 4i + 3: address low, address high, value low, value
    // high. Both vectors keep this low-byte-first order.
    for (int i = 0; i < entries; ++i) {
        record.addresses[2 * i] = payload[4 * i];
        record.addresses[2 * i + 1] = payload[4 * i + 1];
        record.values[2 * i] = payload[4 * i + 2];
        record.values[2 * i + 1] = payload[4 * i + 3];
    }
    record.checksumLow = payload[4 * entries];
    record.checksumHigh = payload[4 * entries + 1];
    return true;
}

bool DataRandom::toData(uint8_t* out, int& length) const
{
    if (!out) {
        std::cerr << "Buffer is null!" << std::endl;
        return false;
    }
    // The shorter vector decides, which keeps the loop below inside both when their sizes differ;
    // an odd last byte is dropped by the division.
    const int entries = static_cast<int>(std::min(addresses.size(), values.size()) / 2);
    // The leading 1 is the marker, which is written even when it is 0. Two entries need 1 + 5 + 8
    // + 2 = 16 bytes.
    const int needed = 1 + kHeaderBytes + 4 * entries + 2;
    if (length < needed) {
        std::cerr << "Buffer too small for DataRandom frame." << std::endl;
        return false;
    }
    int i = 0;
    out[i++] = marker;
    out[i++] = frameStart;
    out[i++] = static_cast<uint8_t>(this->length & 0xFF);
    out[i++] = static_cast<uint8_t>(this->length >> 8);
    out[i++] = reserved;
    out[i++] = command;
    for (int e = 0; e < entries; ++e) {
        out[i++] = addresses[2 * e];
        out[i++] = addresses[2 * e + 1];
        out[i++] = values[2 * e];
        out[i++] = values[2 * e + 1];
    }
    out[i++] = checksumLow;
    out[i++] = checksumHigh;
    // The capacity is replaced by the written size only here, so a failed call leaves the caller's
    // length unchanged.
    length = i;
    return true;
}

} // namespace Portwire
