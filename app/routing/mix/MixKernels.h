#pragma once

#include <cstdint>

// The arithmetic of the audio threads, as plain loops over float arrays that
// the compiler turns into vector code (this file's source is built with full
// optimisation in every optimised build). Arrays passed to one call never
// overlap unless a parameter says so. Peaks are largest absolute values with
// NaN ignored, as the meters have always read them. Every function may be
// called on a real-time thread: no allocation, no lock, no system call.
namespace MixKernels {

// The peak of a block (NaN ignored), and the running form that keeps the
// largest so far as the bit pattern of a non-negative float.
float peak(const float* v, unsigned n);
inline float peakFromBits(int32_t bits)
{
    float f;
    __builtin_memcpy(&f, &bits, sizeof f);
    return f;
}

// Four bus sums from an interleaved stereo block: sL/cL += L times the
// stream/chat gain, sR/cR += R likewise.
void addStereoToBuses(const float* lr, unsigned frames, float streamGain, float chatGain, float* sL, float* sR,
                      float* cL, float* cR);

// dst[i] += src[i].
void add(float* dst, const float* src, unsigned n);

// One voice into the buses: sL += L x streamGain, cL += L x chatGain, the
// same for R; also into the pad-only sums when padL is not null. Raises
// peakL/peakR (bit patterns, see peak) to the voice's own peaks.
void addVoiceToBuses(const float* left, const float* right, unsigned frames, float streamGain, float chatGain,
                     float* sL, float* sR, float* cL, float* cR, float* padSL, float* padSR, float* padCL,
                     float* padCR, int32_t& peakL, int32_t& peakR);

// The hardware inputs into the buses, then the master gains: each bus sample
// gets its input terms in the order given, then is multiplied by its master
// gain. A term whose source is not in use points at silence with gain 0.
struct InputTerms
{
    const float* left[3];
    const float* right[3];
    float stream[3];
    float chat[3];
    float masterStream;
    float masterChat;
};
void addInputsAndMaster(const InputTerms& terms, unsigned frames, float* sL, float* sR, float* cL, float* cR);

// The output pairs: hpL = a + b + the DAW return's channel 0 (stride 4),
// and likewise hpR (channel 1), otgL (2), otgR (3). Unrouted terms point at
// silence.
struct OutputTerms
{
    const float* hpL[2];
    const float* hpR[2];
    const float* otgL[2];
    const float* otgR[2];
    const float* dawReturn; // 4 interleaved channels
};
void buildOutputs(const OutputTerms& terms, unsigned frames, float* hpL, float* hpR, float* otgL, float* otgR);

// The device's interleaved output of `channels` per frame: 0/1 headphone,
// 2/3 OTG, the rest silent.
void writeDevice(const float* hpL, const float* hpR, const float* otgL, const float* otgR, unsigned frames,
                 unsigned channels, float* device);

// An interleaved stereo feed from two planar sides, with the sides' peaks.
void interleaveWithPeaks(const float* left, const float* right, unsigned frames, float* lr, float& peakL,
                         float& peakR);

// The ten-channel multi feed: raw inputs 0..3, then the three application
// pairs (each interleaved L, R).
void interleaveMulti(const float* const raw[4], const float* const pairs[3], unsigned frames, float* multi);

// Planar from interleaved stereo.
void deinterleave(const float* lr, unsigned frames, float* left, float* right);

// A recording's interleaved frames from planar stereo or mono (L = R), with
// the block's peak: per frame the larger of |L| and |R|, where a NaN left
// sample leaves the frame out and a NaN right sample counts as absent.
float interleaveForRecording(const float* left, const float* right, unsigned frames, float* lr);
float duplicateForRecording(const float* mono, unsigned frames, float* lr);
// The same peak without writing anything (right null: mono).
float recordingPeak(const float* left, const float* right, unsigned frames);

// A captured application's first two channels (L = R for mono) as
// interleaved stereo, with the peaks of each side.
void captureStereo(const float* in, unsigned channels, unsigned frames, float* lr, float& peakL, float& peakR);

} // namespace MixKernels
