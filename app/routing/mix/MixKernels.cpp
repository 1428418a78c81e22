/*
 * The mixer's sample loops: they measure peaks, sum sources into the stream and chat buses, apply
 * the master gains, build the outputs and convert between separate and interleaved channels. They
 * work on the caller's buffers alone, with no state, lock or allocation. The __restrict pointers
 * are a promise by the caller that written buffers overlap no other. Within one cycle, sources are
 * added to the buses first and addInputsAndMaster comes after them, since it scales whatever the
 * buses hold.
 */
#include "MixKernels.h"

#include <cstring>

// Peaks are kept as the bit patterns of |x|: for non-negative floats the
// integer order is the float order, so the running maximum is an integer
// maximum, which vectorises without giving up NaN handling (a NaN pattern
// lies above infinity and is replaced by 0 before it can win).

namespace {
// Infinity itself is kept: only patterns above this one become 0, so an infinite sample does show
// as the peak.
constexpr int32_t kInfinityBits = 0x7f800000;

inline int32_t absBits(float x)
{
    int32_t b;
    // memcpy reads the bits without breaking the aliasing rules, as a pointer cast would.
    std::memcpy(&b, &x, sizeof b);
    // Clears the sign bit: -0.5f is 0xbf000000 and becomes 0x3f000000, the pattern of 0.5f.
    b &= 0x7fffffff;
    return b > kInfinityBits ? 0 : b;
}

inline int32_t maxBits(int32_t a, int32_t b)
{
    return a > b ? a : b;
}
} // namespace

float MixKernels::peak(const float* __restrict v, unsigned n)
{
    // Stays 0 for an empty array or one that holds nothing but NaN.
    int32_t m = 0;
    for (size_t i = 0; i < n; ++i)
        m = maxBits(m, absBits(v[i]));
    return peakFromBits(m);
}

// Adds to what the buses already hold, so they must have been cleared or filled before. With a
// left sample of 0.5, streamGain 0.5 and chatGain 1, sL grows by 0.25 and cL by 0.5.
void MixKernels::addStereoToBuses(const float* __restrict lr, unsigned frames, float streamGain, float chatGain,
                                  float* __restrict sL, float* __restrict sR, float* __restrict cL,
                                  float* __restrict cR)
{
    for (size_t i = 0; i < frames; ++i) {
        const float l = lr[2 * i], r = lr[2 * i + 1];
        sL[i] += l * streamGain;
        sR[i] += r * streamGain;
        cL[i] += l * chatGain;
        cR[i] += r * chatGain;
    }
}

void MixKernels::add(float* __restrict dst, const float* __restrict src, unsigned n)
{
    for (size_t i = 0; i < n; ++i)
        dst[i] += src[i];
}

void MixKernels::addVoiceToBuses(const float* __restrict left, const float* __restrict right, unsigned frames,
                                 float streamGain, float chatGain, float* __restrict sL, float* __restrict sR,
                                 float* __restrict cL, float* __restrict cR, float* __restrict padSL,
                                 float* __restrict padSR, float* __restrict padCL, float* __restrict padCR,
                                 int32_t& peakL, int32_t& peakR)
{
    // Start from the caller's values, so one maximum can run on over several voices or blocks. It
    // is taken before the gains: a voice at gain 0 still shows its level.
    int32_t mL = peakL, mR = peakR;
    // padSL decides for all four pad pointers, so they must be given together or not at all.
    // Testing it once keeps the branch out of the loops.
    if (padSL) {
        for (size_t i = 0; i < frames; ++i) {
            const float l = left[i], r = right[i];
            mL = maxBits(mL, absBits(l));
            mR = maxBits(mR, absBits(r));
            // Each product is computed once and added to both bus and pad, so the two receive the
            // same contribution.
            const float ls = l * streamGain, rs = r * streamGain, lc = l * chatGain, rc = r * chatGain;
            sL[i] += ls;
            sR[i] += rs;
            cL[i] += lc;
            cR[i] += rc;
            padSL[i] += ls;
            padSR[i] += rs;
            padCL[i] += lc;
            padCR[i] += rc;
        }
    } else {
        for (size_t i = 0; i < frames; ++i) {
            const float l = left[i], r = right[i];
            mL = maxBits(mL, absBits(l));
            mR = maxBits(mR, absBits(r));
            sL[i] += l * streamGain;
            sR[i] += r * streamGain;
            cL[i] += l * chatGain;
            cR[i] += r * chatGain;
        }
    }
    peakL = mL;
    peakR = mR;
}

// Scales the sums already in the buses together with the three inputs, so it must run once per
// cycle, after the other sources the master gains are to cover. A bus at 0.2, one input of 0.5 at
// gain 0.4, the others silent and a master of 0.5 give (0.2 + 0.2) * 0.5 = 0.2.
void MixKernels::addInputsAndMaster(const InputTerms& t, unsigned frames, float* __restrict sL, float* __restrict sR,
                                    float* __restrict cL, float* __restrict cR)
{
    // All three slots are read for every frame, so an input that is missing needs a silent buffer
    // here, not a null pointer.
    const float* __restrict l0 = t.left[0];
    const float* __restrict l1 = t.left[1];
    const float* __restrict l2 = t.left[2];
    const float* __restrict r0 = t.right[0];
    const float* __restrict r1 = t.right[1];
    const float* __restrict r2 = t.right[2];
    const float s0 = t.stream[0], s1 = t.stream[1], s2 = t.stream[2];
    const float c0 = t.chat[0], c1 = t.chat[1], c2 = t.chat[2];
    const float mS = t.masterStream, mC = t.masterChat;
    for (size_t i = 0; i < frames; ++i) {
        float a = sL[i], b = sR[i], c = cL[i], d = cR[i];
        a += l0[i] * s0;
        b += r0[i] * s0;
        c += l0[i] * c0;
        d += r0[i] * c0;
        a += l1[i] * s1;
        b += r1[i] * s1;
        c += l1[i] * c1;
        d += r1[i] * c1;
        a += l2[i] * s2;
        b += r2[i] * s2;
        c += l2[i] * c2;
        d += r2[i] * c2;
        sL[i] = a * mS;
        sR[i] = b * mS;
        cL[i] = c * mC;
        cR[i] = d * mC;
    }
}

// Overwrites the outputs instead of adding to them. Each is the sum of two sources and one channel
// of the four-channel return; nothing limits the sum, which may pass 1.0.
void MixKernels::buildOutputs(const OutputTerms& t, unsigned frames, float* __restrict hpL, float* __restrict hpR,
                              float* __restrict otgL, float* __restrict otgR)
{
    const float* __restrict a0 = t.hpL[0];
    const float* __restrict a1 = t.hpL[1];
    const float* __restrict b0 = t.hpR[0];
    const float* __restrict b1 = t.hpR[1];
    const float* __restrict c0 = t.otgL[0];
    const float* __restrict c1 = t.otgL[1];
    const float* __restrict d0 = t.otgR[0];
    const float* __restrict d1 = t.otgR[1];
    const float* __restrict ret = t.dawReturn;
    for (size_t i = 0; i < frames; ++i) {
        // Frame 2 of the return starts at sample 8: samples 8 and 9 go to the hp pair, 10 and 11
        // to the otg pair.
        hpL[i] = (a0[i] + a1[i]) + ret[4 * i];
        hpR[i] = (b0[i] + b1[i]) + ret[4 * i + 1];
        otgL[i] = (c0[i] + c1[i]) + ret[4 * i + 2];
        otgR[i] = (d0[i] + d1[i]) + ret[4 * i + 3];
    }
}

void MixKernels::writeDevice(const float* __restrict hpL, const float* __restrict hpR, const float* __restrict otgL,
                             const float* __restrict otgR, unsigned frames, unsigned channels,
                             float* __restrict device)
{
    // The two common layouts get loops of their own with a constant stride and no test per frame.
    if (channels == 4) {
        for (size_t i = 0; i < frames; ++i) {
            device[4 * i] = hpL[i];
            device[4 * i + 1] = hpR[i];
            device[4 * i + 2] = otgL[i];
            device[4 * i + 3] = otgR[i];
        }
        return;
    }
    // Two channels carry the hp pair only; the otg pair is left out.
    if (channels == 2) {
        for (size_t i = 0; i < frames; ++i) {
            device[2 * i] = hpL[i];
            device[2 * i + 1] = hpR[i];
        }
        return;
    }
    // Cleared first because the loop fills at most four channels: on a device with six, channels 4
    // and 5 stay silent.
    std::memset(device, 0, sizeof(float) * frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        float* frame = device + i * channels;
        // A device with one channel gets the left side alone, not a mix of both.
        frame[0] = hpL[i];
        if (channels >= 2)
            frame[1] = hpR[i];
        // With three channels the otg pair does not fit, so it is dropped whole and the third
        // channel stays 0.
        if (channels >= 4) {
            frame[2] = otgL[i];
            frame[3] = otgR[i];
        }
    }
}

void MixKernels::interleaveWithPeaks(const float* __restrict left, const float* __restrict right, unsigned frames,
                                     float* __restrict lr, float& peakL, float& peakR)
{
    // Unlike addVoiceToBuses, this starts from 0 and replaces the caller's peaks.
    int32_t mL = 0, mR = 0;
    for (size_t i = 0; i < frames; ++i) {
        const float l = left[i], r = right[i];
        lr[2 * i] = l;
        lr[2 * i + 1] = r;
        mL = maxBits(mL, absBits(l));
        mR = maxBits(mR, absBits(r));
    }
    peakL = peakFromBits(mL);
    peakR = peakFromBits(mR);
}

void MixKernels::interleaveMulti(const float* const raw[4], const float* const pairs[3], unsigned frames,
                                 float* __restrict multi)
{
    const float* __restrict r0 = raw[0];
    const float* __restrict r1 = raw[1];
    const float* __restrict r2 = raw[2];
    const float* __restrict r3 = raw[3];
    const float* __restrict p0 = pairs[0];
    const float* __restrict p1 = pairs[1];
    const float* __restrict p2 = pairs[2];
    for (size_t i = 0; i < frames; ++i) {
        // Ten samples per frame: four mono sources, then three stereo pairs, so multi must hold 10
        // * frames floats. In frame 2 the pair p1 goes from its samples 4 and 5 to positions 26
        // and 27.
        float* __restrict f = multi + i * 10;
        f[0] = r0[i];
        f[1] = r1[i];
        f[2] = r2[i];
        f[3] = r3[i];
        f[4] = p0[2 * i];
        f[5] = p0[2 * i + 1];
        f[6] = p1[2 * i];
        f[7] = p1[2 * i + 1];
        f[8] = p2[2 * i];
        f[9] = p2[2 * i + 1];
    }
}

void MixKernels::deinterleave(const float* __restrict lr, unsigned frames, float* __restrict left,
                              float* __restrict right)
{
    for (size_t i = 0; i < frames; ++i) {
        left[i] = lr[2 * i];
        right[i] = lr[2 * i + 1];
    }
}

namespace {
// Per frame the larger of |L| and |R|; a NaN left sample leaves the frame
// out, a NaN right sample counts as absent.
inline int32_t recordingFrameBits(float l, float r)
{
    int32_t bl, br;
    std::memcpy(&bl, &l, sizeof bl);
    std::memcpy(&br, &r, sizeof br);
    bl &= 0x7fffffff;
    br &= 0x7fffffff;
    br = br > kInfinityBits ? 0 : br;
    // A left NaN with a right 0.8 gives 0, while a left 0.2 with a right NaN gives 0.2.
    return bl > kInfinityBits ? 0 : maxBits(bl, br);
}
} // namespace

float MixKernels::interleaveForRecording(const float* __restrict left, const float* __restrict right,
                                         unsigned frames, float* __restrict lr)
{
    int32_t m = 0;
    for (size_t i = 0; i < frames; ++i) {
        const float l = left[i], r = right[i];
        // Samples are copied as they are; a NaN is kept out of the peak but not out of the
        // recording.
        lr[2 * i] = l;
        lr[2 * i + 1] = r;
        m = maxBits(m, recordingFrameBits(l, r));
    }
    return peakFromBits(m);
}

// Both channels are the same, so one test per frame is enough for the peak.
float MixKernels::duplicateForRecording(const float* __restrict mono, unsigned frames, float* __restrict lr)
{
    int32_t m = 0;
    for (size_t i = 0; i < frames; ++i) {
        const float s = mono[i];
        lr[2 * i] = s;
        lr[2 * i + 1] = s;
        m = maxBits(m, absBits(s));
    }
    return peakFromBits(m);
}

// Measures without copying, by the same rule per frame as interleaveForRecording, so equal input
// gives an equal peak. A null right means mono.
float MixKernels::recordingPeak(const float* __restrict left, const float* __restrict right, unsigned frames)
{
    if (!right)
        return peak(left, frames);
    int32_t m = 0;
    for (size_t i = 0; i < frames; ++i)
        m = maxBits(m, recordingFrameBits(left[i], right[i]));
    return peakFromBits(m);
}

// Needs at least one channel; AppTap turns a count of 0 into 2 before it calls. The peaks cover
// this call's frames only, and the caller merges them over its runs.
void MixKernels::captureStereo(const float* __restrict in, unsigned channels, unsigned frames, float* __restrict lr,
                               float& peakL, float& peakR)
{
    int32_t mL = 0, mR = 0;
    if (channels == 2) {
        for (size_t i = 0; i < frames; ++i) {
            const float l = in[2 * i], r = in[2 * i + 1];
            lr[2 * i] = l;
            lr[2 * i + 1] = r;
            mL = maxBits(mL, absBits(l));
            mR = maxBits(mR, absBits(r));
        }
    } else {
        for (size_t i = 0; i < frames; ++i) {
            const float l = in[i * channels];
            // A mono input feeds both sides. With more than two channels the first two are kept:
            // of six, frame 3 takes samples 18 and 19.
            const float r = channels >= 2 ? in[i * channels + 1] : l;
            lr[2 * i] = l;
            lr[2 * i + 1] = r;
            mL = maxBits(mL, absBits(l));
            mR = maxBits(mR, absBits(r));
        }
    }
    peakL = peakFromBits(mL);
    peakR = peakFromBits(mR);
}
