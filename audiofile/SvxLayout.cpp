#include "SvxLayout.h"

#include "ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace {

using byteorder::be16;
using byteorder::be32;

// The channel chunk's word for both channels; 2 and 4 are one channel
// (left, right).
constexpr uint32_t kStereo = 6;

} // namespace

bool SvxLayout::read(std::FILE* file, WavCodec::Layout& layout)
{
    layout = WavCodec::Layout{};
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long long fileSize = ftello(file);
    std::rewind(file);
    uint8_t form[12];
    if (std::fread(form, 1, 12, file) != 12 || std::memcmp(form, "FORM", 4) != 0 || std::memcmp(form + 8, "8SVX", 4) != 0)
        return false;
    layout.bigEndian = true;
    layout.unsigned8 = false;
    layout.bitsPerSample = 8;
    layout.validBits = 8;
    layout.channels = 1;
    uint32_t octaveSamples = 0;
    uint64_t bodySize = 0;
    // The voice header and the channels come before the body.
    while (!layout.hasData) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, file) != 8)
            break;
        const uint32_t size = be32(chunk + 4);
        const long long next = ftello(file) + (long long)size + (size & 1u);
        if (std::memcmp(chunk, "VHDR", 4) == 0 && !layout.hasFormat) {
            uint8_t vhdr[20];
            if (size < 20 || std::fread(vhdr, 1, 20, file) != 20)
                break;
            layout.hasFormat = true;
            octaveSamples = be32(vhdr) + be32(vhdr + 4);
            layout.sampleRate = be16(vhdr + 12);
            // Samples packed as deltas: not read here.
            layout.format = vhdr[15] == 0 ? WavCodec::kFormatPcm : 0;
        } else if (std::memcmp(chunk, "CHAN", 4) == 0) {
            uint8_t chan[4];
            if (size < 4 || std::fread(chan, 1, 4, file) != 4)
                break;
            layout.channels = be32(chan) == kStereo ? 2 : 1;
        } else if (std::memcmp(chunk, "BODY", 4) == 0) {
            bodySize = size;
            layout.setData(uint64_t(ftello(file)), size, fileSize);
            break;
        }
        if (fseeko(file, next, SEEK_SET) != 0)
            break;
    }
    if (!layout.hasFormat || !layout.hasData)
        return true;
    // Each channel's share of the body as stated, so that the right one is
    // found where it starts however much of the file is there.
    uint64_t perChannel = bodySize / layout.channels;
    if (octaveSamples > 0)
        perChannel = std::min<uint64_t>(perChannel, octaveSamples);
    if (layout.channels > 1)
        layout.planeBytes = bodySize / layout.channels;
    layout.dataSize = std::min(layout.dataSize, perChannel * layout.channels);
    return true;
}
