#pragma once

#include "AudioDecoding.h"
#include "AudioHandover.h"
#include "QueuedRelay.h"

#include <QString>

#include <atomic>

// What a decoding's own threads share with it: the audio they hand over, and
// the news they bring. They are given this, never the decoding, and it lives
// as long as they may run, past the decoding's end (a pipeline's callbacks
// until it is freed, LinkedPipeline::keepForCallbacks).
//
// Any thread, but for what AudioHandover and QueuedRelay keep to the owner's
// thread.
class DecodingLink
{
public:
    explicit DecodingLink(AudioDecoding* owner)
        : relay(owner)
    {
    }

    // failed() comes on the owner's thread, unless the decoding is stopped
    // first.
    void fail(const QString& why);
    // ended() comes on the owner's thread, unless the decoding is stopped
    // first.
    void end();
    // Hands decoded audio over, waiting while a second of it is not taken,
    // and tells the owner there is some.
    void hand(const float* samples, size_t count);
    // On the owner's thread: nothing is handed over, and nothing comes to
    // the owner, after this. A thread waiting to hand audio over goes on.
    void stop();

    QueuedRelay relay;
    AudioHandover audio;
    // A stream of audio found no decoder.
    std::atomic<bool> missingDecoder{false};
};
