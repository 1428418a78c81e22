/*
 * Reads the header chunks of an AIFF or AIFC file into the WavCodec::Layout that describes its
 * samples. IffChunks walks the file; the common chunk gives the sample format and the frame count,
 * the sound chunk gives the place and size of the data. The two are reconciled only after the
 * walk, because either may come first.
 */
#include "AiffLayout.h"

#include "ByteOrder.h"
#include "IffChunks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using byteorder::be16;
using byteorder::be32;

// The id has room for a terminator, but only its four characters are compared, so the trailing
// space in "raw " counts.
struct Coding
{
    char id[5];
    uint16_t format;
    uint16_t containerBits; // 0: from the sample size
    bool bigEndian;
    bool unsigned8;
};

constexpr Coding kCodings[] = {
    {"NONE", WavCodec::kFormatPcm, 0, true, false},  {"twos", WavCodec::kFormatPcm, 0, true, false},
    {"sowt", WavCodec::kFormatPcm, 0, false, false}, {"raw ", WavCodec::kFormatPcm, 8, true, true},
    {"in24", WavCodec::kFormatPcm, 24, true, false}, {"in32", WavCodec::kFormatPcm, 32, true, false},
    {"42ni", WavCodec::kFormatPcm, 24, false, false}, {"23ni", WavCodec::kFormatPcm, 32, false, false},
    {"fl32", WavCodec::kFormatFloat, 32, true, false}, {"FL32", WavCodec::kFormatFloat, 32, true, false},
    {"fl64", WavCodec::kFormatFloat, 64, true, false}, {"FL64", WavCodec::kFormatFloat, 64, true, false},
    {"ulaw", WavCodec::kFormatMulaw, 8, true, false}, {"ULAW", WavCodec::kFormatMulaw, 8, true, false},
    {"alaw", WavCodec::kFormatAlaw, 8, true, false},  {"ALAW", WavCodec::kFormatAlaw, 8, true, false},
};

} // namespace

// Converts a 10-byte big-endian extended float: sign bit, 15-bit exponent biased by 16383, and a
// 64-bit mantissa whose top bit is the integer part, hence the further 63. For 44100 the exponent
// is 16398 and the mantissa 0xAC44 shifted up 48 bits, so the scale is 2^-48 and gives 44100 back.
// Infinities and NaNs come out as 0.
double AiffLayout::extended(const uint8_t* p)
{
    const int exponent = (p[0] & 0x7F) << 8 | p[1];
    const uint64_t mantissa = uint64_t(be32(p + 2)) << 32 | be32(p + 6);
    if (exponent == 0x7FFF)
        return 0;
    const double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) ? -value : value;
}

// Returns false only when the chunks can't be opened or the kind is neither AIFF nor AIFC. True
// doesn't mean both chunks were found: callers must look at hasFormat and hasData.
bool AiffLayout::read(std::FILE* file, WavCodec::Layout& layout)
{
    layout = WavCodec::Layout{};
    IffChunks chunks;
    if (!chunks.open(file))
        return false;
    const bool aifc = std::memcmp(chunks.kind(), "AIFC", 4) == 0;
    if (!aifc && std::memcmp(chunks.kind(), "AIFF", 4) != 0)
        return false;
    layout.bigEndian = true;
    layout.unsigned8 = false;
    uint32_t frames = 0;
    // The chunks may come in any order; the walk ends once it has both.
    while (!(layout.hasFormat && layout.hasData) && chunks.next()) {
        const uint32_t size = chunks.size();
        if (chunks.is("COMM") && !layout.hasFormat) {
            uint8_t comm[22] = {};
            // The plain fields take 18 bytes and AIFC puts its coding id in the next 4. A shorter
            // chunk ends the walk with hasFormat still false.
            if (size < 18 || std::fread(comm, 1, std::min<size_t>(size, 22), file) < 18)
                break;
            layout.hasFormat = true;
            layout.channels = be16(comm);
            frames = be32(comm + 2);
            layout.validBits = be16(comm + 6);
            const double rate = extended(comm + 8);
            // A rate outside 1 to 4294967295 is stored as 0, since it couldn't be held in the
            // 32-bit field.
            layout.sampleRate = rate >= 1 && rate <= 4294967295.0 ? uint32_t(std::lround(rate)) : 0;
            layout.format = WavCodec::kFormatPcm;
            uint16_t container = 0;
            if (aifc) {
                // An AIFC coding missing from the table, or a chunk too short to name one, leaves
                // the format at 0.
                layout.format = 0;
                for (const Coding& c : kCodings) {
                    if (size >= 22 && std::memcmp(comm + 18, c.id, 4) == 0) {
                        layout.format = c.format;
                        container = c.containerBits;
                        layout.bigEndian = c.bigEndian;
                        layout.unsigned8 = c.unsigned8;
                    }
                }
            }
            if (container == 0)
                container = WavCodec::roundedContainer(layout.validBits);
            // A float or G.711 coding states its size by its name; some
            // writers leave the sample size at 0 for it, Apple's put the
            // 16 bits a G.711 sample expands to there.
            if (layout.format == WavCodec::kFormatFloat || layout.format == WavCodec::kFormatMulaw
                || layout.format == WavCodec::kFormatAlaw || layout.validBits == 0)
                layout.validBits = container;
            layout.bitsPerSample = container;
        } else if (chunks.is("SSND") && !layout.hasData) {
            uint8_t ssnd[8];
            if (size < 8 || std::fread(ssnd, 1, 8, file) != 8)
                break;
            const uint32_t offset = be32(ssnd);
            // The sum is made in 64 bits so a huge offset can't wrap, and an offset past the
            // chunk's end states 0 bytes. A size of 1016 with offset 8 states 1000 bytes, starting
            // 16 into the chunk body.
            const uint64_t stated = size >= 8 + uint64_t(offset) ? size - 8 - uint64_t(offset) : 0;
            layout.setData(uint64_t(chunks.body()) + 8 + offset, stated, chunks.fileSize());
        }
    }
    // The common chunk counts the frames; the sound data may hold more (a
    // block's padding) or, cut short, fewer.
    if (layout.hasFormat && layout.frameBytes() > 0)
        layout.dataSize = std::min<uint64_t>(layout.dataSize, uint64_t(frames) * layout.frameBytes());
    return true;
}
