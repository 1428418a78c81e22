#pragma once

#include "TapMixerImpl.h"

#include <cstddef>
#include <vector>

// The output cycle's working buffers, made once with the mixer so that the
// cycle never allocates. A device cycle longer than kFrames is mixed in
// stretches of at most kFrames.
struct TapMixer::Impl::Scratch
{
    static constexpr unsigned kFrames = 1024;

    Scratch()
        : m_storage(size_t(kFrames) * kFloatsPerFrame, 0.0f)
    {
        float* at = m_storage.data();
        auto take = [&at](size_t floatsPerFrame) {
            float* p = at;
            at += size_t(kFrames) * floatsPerFrame;
            return p;
        };
        streamL = take(1), streamR = take(1), chatL = take(1), chatR = take(1);
        padStreamL = take(1), padStreamR = take(1), padChatL = take(1), padChatR = take(1);
        hpL = take(1), hpR = take(1), otgL = take(1), otgR = take(1);
        for (auto& in : input)
            in = take(1);
        for (auto& in : raw)
            in = take(1);
        voiceL = take(1), voiceR = take(1);
        for (auto& pair : ownPair)
            pair = take(2);
        dawReturn = take(4);
        streamFeed = take(2), chatFeed = take(2);
        multi = take(10);
        silence = take(4);
    }

    // Buses, pad-only sums, output pairs.
    float *streamL, *streamR, *chatL, *chatR;
    float *padStreamL, *padStreamR, *padChatL, *padChatR;
    float *hpL, *hpR, *otgL, *otgR;
    // Hardware inputs 1..4 as pushed (or replaced by rec-play), and raw.
    float* input[4];
    float* raw[4];
    // One pad voice at a time.
    float *voiceL, *voiceR;
    // The three application pairs, each interleaved L, R.
    float* ownPair[3];
    // 4 interleaved channels from the virtual multi device.
    float* dawReturn;
    // Interleaved stereo feeds and the ten-channel multi feed.
    float *streamFeed, *chatFeed, *multi;
    // Never written: what an unused term of a sum reads (4 per frame).
    float* silence;

private:
    static constexpr size_t kFloatsPerFrame = 4 + 4 + 4 + 4 + 4 + 2 + 6 + 4 + 2 + 2 + 10 + 4;
    std::vector<float> m_storage;
};
