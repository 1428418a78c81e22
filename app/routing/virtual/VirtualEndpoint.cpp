/*
 * Copies float frames between a ring and the buffer list of a device callback. outputBlock drains
 * the ring into the device's first buffer and fills any shortfall with silence; inputBlock writes
 * the device's samples into the ring, whether they arrive interleaved or one buffer per channel.
 * Both copy first and move the ring index last, so the index covers only frames already handled.
 */
#include "VirtualEndpoint.h"

#include "AudioTypes.h"
#include "FlushDenormals.h"

#include <algorithm>

VirtualEndpoint::VirtualEndpoint(std::string uid_, bool isInput_, unsigned channels)
    : uid(std::move(uid_))
    , isInput(isInput_)
    , ring(channels)
{
}

void VirtualEndpoint::outputBlock(ahal::BufferList* output)
{
    if (!output || output->numberBuffers == 0)
        return;
    FlushDenormals flush;
    ahal::Buffer& buffer = output->buffers[0];
    if (!buffer.data)
        return;
    const unsigned own = channels();
    const unsigned c = buffer.numberChannels < 1 ? own : buffer.numberChannels;
    // Bytes become frames through 4-byte floats: 4096 bytes at 2 channels give 512 frames.
    const unsigned n = buffer.dataByteSize / 4 / c;
    float* out = static_cast<float*>(buffer.data);
    const uint64_t r = ring.readIndex();
    const uint64_t w = ring.writeIndex();
    // The comparison keeps the unsigned subtraction from wrapping when nothing is waiting. With
    // 300 frames waiting and n = 512, m is 300 and the last 212 frames are silence.
    const unsigned m = unsigned(std::min<uint64_t>(w > r ? w - r : 0, n));
    // Read straight from the ring's slots into the device layout.
    thread_local float frame[64];
    for (unsigned i = 0; i < n; ++i) {
        float* dst = out + size_t(i) * c;
        if (i < m) {
            // One frame at a time keeps device channels beyond ours silent.
            ring.peekFrame(r + i, frame);
            for (unsigned j = 0; j < c; ++j)
                dst[j] = j < own ? frame[j] : 0.0f;
        } else {
            std::fill(dst, dst + c, 0.0f);
        }
    }
    // Advancing by m rather than n keeps a shortfall from pushing the read index past the write
    // index.
    ring.advanceRead(m);
}

void VirtualEndpoint::inputBlock(const ahal::BufferList* input)
{
    if (!input || input->numberBuffers == 0)
        return;
    FlushDenormals flush;
    const unsigned own = channels();
    thread_local float frame[64];
    ring.takeReadsAsDone();
    const uint64_t w = ring.writeIndex();
    // Fewer buffers than channels means interleaved samples in the first buffer.
    if (input->numberBuffers < own) {
        const ahal::Buffer& buffer = input->buffers[0];
        if (!buffer.data)
            return;
        const unsigned stride = std::max<unsigned>(buffer.numberChannels, own);
        const unsigned n = buffer.dataByteSize / 4 / stride;
        const float* in = static_cast<const float*>(buffer.data);
        for (unsigned i = 0; i < n; ++i)
            ring.pokeFrame(w + i, in + size_t(i) * stride);
        ring.publishWrite(w + n);
        return;
    }
    const unsigned n = input->buffers[0].dataByteSize / 4;
    for (unsigned i = 0; i < n; ++i) {
        ring.peekFrame(w + i, frame); // a buffer without data leaves its channel as it was
        for (unsigned j = 0; j < own; ++j) {
            const ahal::Buffer& b = input->buffers[j];
            if (b.data && i < b.dataByteSize / 4)
                frame[j] = static_cast<const float*>(b.data)[i];
        }
        ring.pokeFrame(w + i, frame);
    }
    ring.publishWrite(w + n);
}
