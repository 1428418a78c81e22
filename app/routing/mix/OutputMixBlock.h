#pragma once

#include "TapMixer.h"

namespace ahal {
struct BufferList;
}

// The IO block on the interface's output device: mixes the captured
// applications, the sound pad, the hardware inputs and the rec-play voices
// into the stream and chat buses, routes them to the headphone and OTG pairs,
// adds the DAW return, and feeds the recorder and the virtual devices.
// Runs on the output device's IO thread, one cycle at a time. Reads the
// mixer's published snapshot with one atomic load and the mixer's scratch
// made with it: no lock, no allocation, no system call, denormals flushed
// to zero for the cycle.
class OutputMixBlock
{
public:
    static void mixOutputBlock(TapMixer::Impl& mixer, ahal::BufferList* output);
};
