#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

// The decoded audio a decoding's own threads hand to the thread that owns
// the decoding: interleaved left/right pairs at 48000 Hz, at most about a
// second of them waiting to be taken. A thread that has more to hand over
// waits for room, unless the handover is stopped.
//
// The room for the waiting audio is taken on the owner's thread and goes back
// and forth with each take: the decoding's threads allocate nothing for the
// audio they hand over. Memory they allocated would stay in their own arenas
// of the allocator, a little more with every decoding.
//
// reserve(), take() and stop(): the owner's thread. push(): any thread.
class AudioHandover
{
public:
    static constexpr int Rate = 48000;
    // What may wait untaken: a second.
    static constexpr size_t MostWaiting = size_t(2) * Rate;
    // The room for it: a second, and one piece beyond (GStreamer's decoders
    // hand on a few thousand frames at a time).
    static constexpr size_t Room = MostWaiting + size_t(2) * 16384;

    AudioHandover() = default;
    AudioHandover(const AudioHandover&) = delete;
    AudioHandover& operator=(const AudioHandover&) = delete;

    // Before the decoding's threads run: room for what they hand over first.
    void reserve();
    // Adds `count` samples (whole frames), waiting while a second waits
    // untaken. True when this is the first audio since the last take, for
    // the caller to tell the owner; false after stop(), when nothing is
    // added.
    bool push(const float* samples, size_t count);
    // Puts the audio that came since the last take in `audio`, and keeps the
    // room `audio` had for what comes next.
    void take(std::vector<float>& audio);
    // A waiting push() returns, and no audio is added after. Idempotent.
    void stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::vector<float> m_waiting;
    bool m_told = false;
    bool m_stopped = false;
};
