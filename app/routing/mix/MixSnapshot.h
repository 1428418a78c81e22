#pragma once

#include "PadVoice.h"

#include <memory>
#include <vector>

class AppTap;
class InsertProcessor;

// Everything the control side sets that the output cycle reads, resolved
// for the cycle: channel names turned into gains and own-pair indexes, mutes
// folded into the gains (a muted gain is 0), voices paired with their
// current clip or take. Immutable once published; the cycle picks it up with
// one atomic load and reads it through plain pointers, which `holds` keeps
// alive until no cycle can see this snapshot any more.
struct MixSnapshot
{
    struct Tap
    {
        AppTap* tap;
        float streamGain;
        float chatGain;
        int ownPair; // 0..2 for "Playback 1/2", "3/4", "5/6"; -1 none
    };
    struct Pad
    {
        PadVoice* voice;
        const float* samples; // interleaved L, R
        uint64_t frames;
    };
    struct Input
    {
        float streamGain = 1.0f;
        float chatGain = 1.0f;
    };
    struct RecPlay
    {
        PadVoice* voice = nullptr;
        const PadVoice::Take* take = nullptr;
    };

    bool routeStreamHp = false;
    bool routeStreamOtg = false;
    bool routeChatHp = false;
    bool routeChatOtg = false;
    float masterStream = 1.0f;
    float masterChat = 1.0f;
    float padStream = 1.0f;
    float padChat = 1.0f;
    bool dawMode = false;
    bool bind = false;
    double sampleRate = 48000.0;
    InsertProcessor* inserts = nullptr;

    std::vector<Tap> taps;    // in assignment order, only channels with a state
    std::vector<Pad> pads;    // in pad order, only voices with a clip
    Input inputs[4];          // hardware inputs 1..4
    RecPlay recPlay[4];       // rec-play channels 1..3 (index 0 unused)

    std::vector<std::shared_ptr<const void>> holds;
};
