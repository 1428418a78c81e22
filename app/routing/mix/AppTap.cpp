#include "AppTap.h"

#include "AudioTypes.h"

#include <algorithm>
#include <cmath>
#include <vector>

AppTap::AppTap(uint32_t processObject_, std::string channel_)
    : processObject(processObject_)
    , channel(std::move(channel_))
{
}

void AppTap::rbWrite(const float* interleavedLR, unsigned frames)
{
    if (closing.load(std::memory_order_acquire))
        return;
    ring.write(interleavedLR, frames);
}

void AppTap::tapInputBlock(const ahal::BufferList* input)
{
    if (closing.load(std::memory_order_acquire) || !input || input->numberBuffers == 0)
        return;
    const ahal::Buffer& buffer = input->buffers[0];
    if (!buffer.data)
        return;
    const uint32_t channels = buffer.numberChannels < 1 ? 2 : buffer.numberChannels;
    const unsigned frames = buffer.dataByteSize / 4 / channels;
    thread_local std::vector<float> scratch;
    if (scratch.size() < size_t(frames) * 2)
        scratch.resize(size_t(frames) * 2);
    const float* in = static_cast<const float*>(buffer.data);
    float largestL = 0.0f, largestR = 0.0f;
    for (unsigned i = 0; i < frames; ++i) {
        const float l = in[size_t(i) * channels];
        const float r = channels >= 2 ? in[size_t(i) * channels + 1] : l;
        scratch[2 * i] = l;
        scratch[2 * i + 1] = r;
        largestL = std::max(largestL, std::fabs(l));
        largestR = std::max(largestR, std::fabs(r));
    }
    if (largestL > peakL.load())
        peakL.store(largestL);
    if (largestR > peakR.load())
        peakR.store(largestR);
    rbWrite(scratch.data(), frames);
}
