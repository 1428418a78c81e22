#pragma once

#include "WavCodec.h"

#include <cstdio>

// The samples of an AIFF or AIFF-C file, as a WavCodec::Layout that
// WavCodec::toStereo() reads: the common chunk's channels, sample size and
// rate, the sound data chunk's place, and AIFF-C's coding of uncompressed,
// float and G.711 samples ("NONE", "twos", "sowt", "in24", "in32", "fl32",
// "fl64", "ulaw", "alaw" ...). Another compressed coding (ima4, MAC3 ...)
// leaves the format 0, which readsSamples() does not take.
//
// Read here rather than by GStreamer: its AIFF parser pushes its first
// samples before its decoding pipeline has linked it now and then, and the
// decoding then waits for ever.
//
// Any thread; nothing is shared.
class AiffLayout
{
public:
    // Walks the chunks of an open file; false when it is not FORM/AIFF or
    // FORM/AIFC.
    static bool read(std::FILE* file, WavCodec::Layout& layout);
    // An 80-bit extended float (the common chunk's rate) as a double; 0 for
    // an infinity or NaN.
    static double extended(const uint8_t* p);
};
