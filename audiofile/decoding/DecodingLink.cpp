/*
 * Turns calls from decoding threads into signals queued to the owner's thread, until stop() cuts
 * both paths.
 */
#include "DecodingLink.h"

#include "AudioDecoding.h"

void DecodingLink::fail(const QString& why)
{
    relay.post<AudioDecoding>([why](AudioDecoding* owner) { emit owner->failed(why); });
}

void DecodingLink::end()
{
    relay.post<AudioDecoding>([](AudioDecoding* owner) { emit owner->ended(); });
}

void DecodingLink::hand(const float* samples, size_t count)
{
    if (audio.push(samples, count))
        relay.post<AudioDecoding>([](AudioDecoding* owner) { emit owner->audioReady(); });
}

void DecodingLink::stop()
{
    // A push() blocked for room returns false, so hand() posts nothing.
    audio.stop();
    relay.letGo();
}
