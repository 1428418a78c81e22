#include "OutputMixBlock.h"

#include "FlushDenormals.h"
#include "InsertProcessor.h"
#include "MacAudioRecorder.h"
#include "MixKernels.h"
#include "MixScratch.h"
#include "TapMixerImpl.h"
#include "VirtualDeviceRouter.h"

#include <algorithm>
#include <cstring>

namespace {

using Scratch = TapMixer::Impl::Scratch;

void zero(float* v, size_t n)
{
    std::memset(v, 0, n * sizeof(float));
}

// The cycle's samples of a mono input: up to `frames` from its ring, then
// silence. Read in place when the ring holds them in one piece and nobody
// writes into them; otherwise copied into `scratch`. An input that is not
// present reads as silence.
const float* takeInput(HwInputSrc& src, bool present, float* scratch, bool writable, const float* silence,
                       unsigned frames)
{
    if (!present) {
        if (!writable)
            return silence;
        zero(scratch, frames);
        return scratch;
    }
    const auto runs = src.ring.readable(frames);
    src.ring.consume(runs.frames());
    if (!writable && runs.firstFrames == frames)
        return runs.first;
    std::memcpy(scratch, runs.first, runs.firstFrames * sizeof(float));
    std::memcpy(scratch + runs.firstFrames, runs.second, runs.secondFrames * sizeof(float));
    zero(scratch + runs.frames(), frames - runs.frames());
    return scratch;
}

// Commands from the control side, carried out before the cycle reads any
// ring, so their effect is whole for this cycle.
void runCommands(TapMixer::Impl& d, const MixSnapshot& s)
{
    TapMixer::Impl::Command command;
    while (d.commands.pop(command)) {
        if (command.kind == TapMixer::Impl::Command::DiscardTapBacklogs)
            for (const auto& tap : s.taps)
                tap.tap->ring.discard();
    }
}

bool substitute(const MixSnapshot& s, int channel, unsigned frames, float* left, float* right)
{
    const MixSnapshot::RecPlay& r = s.recPlay[channel];
    return r.voice && r.voice->substituteFrom(r.take, frames, s.sampleRate, left, right);
}

void raisePeak(std::atomic<float>& peak, float value)
{
    if (value > peak.load())
        peak.store(value);
}

// One stretch of at most Scratch::kFrames frames of the cycle, in the order
// of the cycle's steps; `device` points at the stretch's first frame.
void mixStretch(TapMixer::Impl& d, const MixSnapshot& s, MacAudioRecorder::Feeder& recorder, float* device,
                unsigned C, unsigned F)
{
    Scratch& k = *d.scratch;
    const float* silence = k.silence;

    // Buses, and the shares that only the virtual devices use: the
    // application pairs for the multi feed, the sound pad alone in DAW mode.
    for (float* bus : {k.streamL, k.streamR, k.chatL, k.chatR})
        zero(bus, F);
    for (float* pair : k.ownPair)
        zero(pair, size_t(F) * 2);
    const bool daw = s.dawMode;
    if (daw)
        for (float* bus : {k.padStreamL, k.padStreamR, k.padChatL, k.padChatR})
            zero(bus, F);

    // Application taps, read in place from their rings.
    for (const MixSnapshot::Tap& t : s.taps) {
        const auto runs = t.tap->ring.readable(F);
        unsigned at = 0;
        for (auto [data, n] : {std::pair{runs.first, runs.firstFrames}, std::pair{runs.second, runs.secondFrames}}) {
            if (n == 0)
                continue;
            MixKernels::addStereoToBuses(data, n, t.streamGain, t.chatGain, k.streamL + at, k.streamR + at,
                                         k.chatL + at, k.chatR + at);
            if (t.ownPair >= 0)
                MixKernels::add(k.ownPair[t.ownPair] + size_t(at) * 2, data, 2 * n);
            at += n;
        }
        t.tap->ring.consume(runs.frames());
    }

    // Sound pad (clips are 48000 Hz); peaks before the pad gains.
    const double step = s.sampleRate > 0 ? 48000.0 / s.sampleRate : 1.0;
    int32_t padPeakL = 0, padPeakR = 0;
    for (const MixSnapshot::Pad& pad : s.pads) {
        if (!pad.voice->playing.load())
            continue;
        if (!pad.voice->renderClip(pad.samples, pad.frames, F, step, k.voiceL, k.voiceR))
            continue;
        MixKernels::addVoiceToBuses(k.voiceL, k.voiceR, F, s.padStream, s.padChat, k.streamL, k.streamR,
                                    k.chatL, k.chatR, daw ? k.padStreamL : nullptr, k.padStreamR, k.padChatL,
                                    k.padChatR, padPeakL, padPeakR);
    }
    raisePeak(d.padPeakL, MixKernels::peakFromBits(padPeakL));
    raisePeak(d.padPeakR, MixKernels::peakFromBits(padPeakR));

    // Hardware inputs, as pushed (already through their insert chains).
    // Those a rec-play voice may replace are read into scratch buffers.
    const bool takes1 = s.recPlay[1].voice != nullptr;
    const bool takes2 = s.recPlay[2].voice != nullptr;
    const bool takes3 = s.recPlay[3].voice != nullptr;
    const bool writable[4] = {takes1, s.bind ? takes1 : takes2, takes3, takes3};
    bool present[4];
    const float* in[4];
    for (size_t n = 0; n < 4; ++n) {
        HwInputSrc& src = *d.hwInputs[n];
        present[n] = src.present.load(std::memory_order_acquire);
        in[n] = takeInput(src, present[n], k.input[n], writable[n], silence, F);
    }

    // Rec-play voices replace their inputs and run that input's chain.
    InsertProcessor* inserts = s.inserts;
    const double rate = s.sampleRate;
    float* in1 = k.input[0];
    float* in2 = k.input[1];
    float* in3 = k.input[2];
    float* in4 = k.input[3];
    if (s.bind) {
        if (substitute(s, 1, F, in1, in2) && inserts)
            inserts->processStereo(1, in1, in2, F, rate);
    } else {
        if (substitute(s, 1, F, in1, nullptr) && inserts)
            inserts->process(1, in1, F, rate);
        if (substitute(s, 2, F, in2, nullptr) && inserts)
            inserts->process(2, in2, F, rate);
    }
    if (substitute(s, 3, F, in3, in4) && inserts)
        inserts->processStereo(3, in3, in4, F, rate);

    // Inputs into the buses, then the master stage (the pad-only share
    // skips it). Input 1 is a stereo pair with input 2 when bound, else
    // mono; input 2 on its own only when not bound; the OTG pair takes input
    // 3's gains, or input 4's when there is no input 3.
    MixKernels::InputTerms terms{};
    for (int n = 0; n < 3; ++n) {
        terms.left[n] = terms.right[n] = silence;
        terms.stream[n] = terms.chat[n] = 0.0f;
    }
    if (present[0]) {
        terms.left[0] = in[0];
        terms.right[0] = s.bind && present[1] ? in[1] : in[0];
        terms.stream[0] = s.inputs[0].streamGain;
        terms.chat[0] = s.inputs[0].chatGain;
    }
    if (present[1] && !s.bind) {
        terms.left[1] = terms.right[1] = in[1];
        terms.stream[1] = s.inputs[1].streamGain;
        terms.chat[1] = s.inputs[1].chatGain;
    }
    if (present[2] || present[3]) {
        const MixSnapshot::Input& g = present[2] ? s.inputs[2] : s.inputs[3];
        terms.left[2] = in[2];
        terms.right[2] = in[3];
        terms.stream[2] = g.streamGain;
        terms.chat[2] = g.chatGain;
    }
    terms.masterStream = s.masterStream;
    terms.masterChat = s.masterChat;
    MixKernels::addInputsAndMaster(terms, F, k.streamL, k.streamR, k.chatL, k.chatR);

    // DAW return, read on every cycle so its ring never backs up; it reaches
    // the outputs only in DAW mode.
    zero(k.dawReturn, size_t(F) * 4);
    d.router.readMultiReturn(k.dawReturn, F);

    // Routes, then the device output.
    MixKernels::OutputTerms out{};
    out.hpL[0] = s.routeStreamHp ? k.streamL : silence;
    out.hpR[0] = s.routeStreamHp ? k.streamR : silence;
    out.hpL[1] = s.routeChatHp ? k.chatL : silence;
    out.hpR[1] = s.routeChatHp ? k.chatR : silence;
    out.otgL[0] = s.routeStreamOtg ? k.streamL : silence;
    out.otgR[0] = s.routeStreamOtg ? k.streamR : silence;
    out.otgL[1] = s.routeChatOtg ? k.chatL : silence;
    out.otgR[1] = s.routeChatOtg ? k.chatR : silence;
    out.dawReturn = daw ? k.dawReturn : silence;
    MixKernels::buildOutputs(out, F, k.hpL, k.hpR, k.otgL, k.otgR);

    recorder.feedStereo(10, k.hpL, k.hpR, F);
    recorder.feedStereo(11, k.otgL, k.otgR, F);
    if (device)
        MixKernels::writeDevice(k.hpL, k.hpR, k.otgL, k.otgR, F, C, device);

    // Virtual stream and chat feeds (the sound pad alone in DAW mode), with
    // the bus meters taken from them.
    const float* feedSL = daw ? k.padStreamL : k.streamL;
    const float* feedSR = daw ? k.padStreamR : k.streamR;
    const float* feedCL = daw ? k.padChatL : k.chatL;
    const float* feedCR = daw ? k.padChatR : k.chatR;
    float peaks[4];
    MixKernels::interleaveWithPeaks(feedSL, feedSR, F, k.streamFeed, peaks[0], peaks[1]);
    MixKernels::interleaveWithPeaks(feedCL, feedCR, F, k.chatFeed, peaks[2], peaks[3]);
    d.router.feedStream(k.streamFeed, F);
    d.router.feedChat(k.chatFeed, F);
    recorder.feedStereo(12, feedSL, feedSR, F);
    recorder.feedStereo(13, feedCL, feedCR, F);
    for (size_t n = 0; n < 4; ++n)
        raisePeak(d.outputPeaks[n], peaks[n]);

    // Multi-channel feed: raw inputs and the application pairs.
    const float* raw[4];
    for (size_t n = 0; n < 4; ++n) {
        HwInputSrc& src = *d.hwInputsRaw[n];
        raw[n] = takeInput(src, src.present.load(std::memory_order_acquire), k.raw[n], false, silence, F);
    }
    const float* const pairs[3] = {k.ownPair[0], k.ownPair[1], k.ownPair[2]};
    MixKernels::interleaveMulti(raw, pairs, F, k.multi);
    d.router.feedMulti(k.multi, F);
}

} // namespace

void OutputMixBlock::mixOutputBlock(TapMixer::Impl& d, ahal::BufferList* output)
{
    if (!output || output->numberBuffers == 0)
        return;
    FlushDenormals flush;
    SnapshotDomain::ReadGuard guard(d.domain);
    const MixSnapshot& s = *d.mixState.read();
    MacAudioRecorder::Feeder recorder(d.recorder);
    runCommands(d, s);

    ahal::Buffer& buffer = output->buffers[0];
    const unsigned C = buffer.numberChannels < 1 ? 4 : buffer.numberChannels;
    const unsigned F = buffer.dataByteSize / 4 / C;
    float* device = static_cast<float*>(buffer.data);
    // Bytes beyond the last whole frame stay silent too.
    if (device && buffer.dataByteSize > size_t(F) * C * 4)
        std::memset(reinterpret_cast<char*>(device) + size_t(F) * C * 4, 0, buffer.dataByteSize - size_t(F) * C * 4);
    for (unsigned done = 0; done < F;) {
        const unsigned n = std::min(F - done, Scratch::kFrames);
        mixStretch(d, s, recorder, device ? device + size_t(done) * C : nullptr, C, n);
        done += n;
    }
}
