#pragma once

#include "TapMixer.h"

namespace ahal {
struct BufferList;
}

// The IO block on the interface's output device: mixes the captured
// applications, the sound pad, the hardware inputs and the rec-play voices
// into the stream and chat buses, routes them to the headphone and OTG pairs,
// adds the DAW return, and feeds the recorder and the virtual devices.
// Runs on the output device's IO thread only; allocates nothing once its
// per-thread scratch has grown to the longest cycle.
class OutputMixBlock
{
public:
    static void mixOutputBlock(TapMixer::Impl& mixer, ahal::BufferList* output);
};
