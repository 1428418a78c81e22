/*
 * Moves captured audio into the tap's ring, either from ready stereo frames in rbWrite or from a
 * device buffer in tapInputBlock. Both return at once when closing is set. tapInputBlock borrows
 * slots from the ring, lets MixKernels fill them and measure the levels, commits them, and finally
 * raises the shared peaks.
 */
#include "AppTap.h"

#include "AudioTypes.h"
#include "FlushDenormals.h"
#include "MixKernels.h"

#include <algorithm>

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
    FlushDenormals flush;
    // A channel count of 0 is read as stereo. A sample is a 4-byte float, so 4096 bytes in 2
    // channels make 512 frames.
    const uint32_t channels = buffer.numberChannels < 1 ? 2 : buffer.numberChannels;
    const unsigned frames = buffer.dataByteSize / 4 / channels;
    const float* in = static_cast<const float*>(buffer.data);
    // Straight into the ring's slots, in stretches of at most one ring.
    float largestL = 0.0f, largestR = 0.0f;
    for (unsigned done = 0; done < frames;) {
        const auto runs = ring.writable(frames - done);
        float l = 0.0f, r = 0.0f;
        MixKernels::captureStereo(in + size_t(done) * channels, channels, runs.firstFrames, runs.first, l, r);
        largestL = std::max(largestL, l);
        largestR = std::max(largestR, r);
        if (runs.secondFrames > 0) {
            // The second run continues the input where the first ended, hence the offset by
            // firstFrames.
            MixKernels::captureStereo(in + size_t(done + runs.firstFrames) * channels, channels, runs.secondFrames,
                                      runs.second, l, r);
            largestL = std::max(largestL, l);
            largestR = std::max(largestR, r);
        }
        // Only after both runs are filled; done grows by the same count, so the next pass starts
        // at the first uncopied frame.
        ring.commit(runs.frames());
        done += runs.frames();
    }
    // Only ever raised here, so the peak holds until other code lowers it.
    if (largestL > peakL.load())
        peakL.store(largestL);
    if (largestR > peakR.load())
        peakR.store(largestR);
}
