#pragma once

#include "WavCodec.h"

#include <cstdio>

// The samples of an IFF 8SVX file (the Amiga's sampled sounds), as a
// WavCodec::Layout that the decoder reads: signed 8-bit samples at the
// voice header's rate, mono, or stereo as the channel chunk says, where the
// body holds the left channel whole and then the right one (planeBytes).
// Of an instrument of several octaves, the first (highest) is the sound.
// A body packed with Fibonacci deltas leaves the format 0, which
// readsSamples() does not take.
//
// Read here rather than by GStreamer, whose only reader of the kind is
// libsndfile's element: it takes a stereo body for interleaved frames, so
// that both channels play the left one's samples at twice the speed, and
// then the right one's.
//
// Any thread; nothing is shared.
class SvxLayout
{
public:
    // Walks the chunks of an open file; false when it is not FORM/8SVX.
    static bool read(std::FILE* file, WavCodec::Layout& layout);
};
