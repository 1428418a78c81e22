#include "SvxLayout.h"

#include "ByteOrder.h"
#include "IffChunks.h"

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
    IffChunks chunks;
    if (!chunks.open(file) || std::memcmp(chunks.kind(), "8SVX", 4) != 0)
        return false;
    layout.bigEndian = true;
    layout.unsigned8 = false;
    layout.bitsPerSample = 8;
    layout.validBits = 8;
    layout.channels = 1;
    uint32_t octaveSamples = 0;
    uint64_t bodySize = 0;
    // The voice header and the channels come before the body.
    while (!layout.hasData && chunks.next()) {
        const uint32_t size = chunks.size();
        if (chunks.is("VHDR") && !layout.hasFormat) {
            uint8_t vhdr[20];
            if (size < 20 || std::fread(vhdr, 1, 20, file) != 20)
                break;
            layout.hasFormat = true;
            octaveSamples = be32(vhdr) + be32(vhdr + 4);
            layout.sampleRate = be16(vhdr + 12);
            // Samples packed as deltas: not read here.
            layout.format = vhdr[15] == 0 ? WavCodec::kFormatPcm : 0;
        } else if (chunks.is("CHAN")) {
            uint8_t chan[4];
            if (size < 4 || std::fread(chan, 1, 4, file) != 4)
                break;
            layout.channels = be32(chan) == kStereo ? 2 : 1;
        } else if (chunks.is("BODY")) {
            bodySize = size;
            layout.setData(uint64_t(chunks.body()), size, chunks.fileSize());
        }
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
