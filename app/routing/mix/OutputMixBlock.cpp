#include "OutputMixBlock.h"

#include "InsertProcessor.h"
#include "MacAudioRecorder.h"
#include "TapMixerImpl.h"
#include "VirtualDeviceRouter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Per IO thread, for the whole process: re-sized (never shrunk in capacity)
// and zero-filled per cycle.
struct MixScratch
{
    std::vector<float> streamL, streamR, chatL, chatR;
    std::vector<float> hpL, hpR, otgL, otgR;
    std::vector<float> padStreamL, padStreamR, padChatL, padChatR;
    std::vector<float> ownL[3], ownR[3];
    std::vector<float> input[4];
    std::vector<float> dawReturn;
    std::vector<float> streamFeed, chatFeed;
    std::vector<float> multi;
    std::vector<float> raw[4];
    std::vector<float> tapFrames, voiceL, voiceR;
    std::vector<std::shared_ptr<AppTap>> taps;
    std::vector<std::shared_ptr<PadVoice>> pads;

    static void zero(std::vector<float>& v, size_t n)
    {
        v.resize(n);
        std::fill(v.begin(), v.end(), 0.0f);
    }
};

float effective(const std::atomic<float>& gain, const std::atomic<bool>& mute)
{
    return mute.load() ? 0.0f : gain.load();
}

int ownPair(const std::string& channel)
{
    if (channel == "Playback 1/2")
        return 0;
    if (channel == "Playback 3/4")
        return 1;
    if (channel == "Playback 5/6")
        return 2;
    return -1;
}

float largestAbs(const float* v, unsigned n, unsigned stride = 1)
{
    float m = 0.0f;
    for (unsigned i = 0; i < n; ++i)
        m = std::max(m, std::fabs(v[size_t(i) * stride]));
    return m;
}

void raisePeak(std::atomic<float>& peak, float value)
{
    if (value > peak.load())
        peak.store(value);
}

bool substitute(TapMixer::Impl& d, int channel, unsigned frames, double rate, float* left, float* right)
{
    auto voice = d.recPlayVoice(channel);
    return voice && voice->substitute(frames, rate, left, right);
}

} // namespace

void OutputMixBlock::mixOutputBlock(TapMixer::Impl& d, ahal::BufferList* output)
{
    if (!output || output->numberBuffers == 0)
        return;
    thread_local MixScratch s;

    // 1. Output buffer shape and scratch.
    ahal::Buffer& device = output->buffers[0];
    const unsigned C = device.numberChannels < 1 ? 4 : device.numberChannels;
    const unsigned F = device.dataByteSize / 4 / C;
    if (device.data)
        std::memset(device.data, 0, device.dataByteSize);
    for (auto* v : {&s.streamL, &s.streamR, &s.chatL, &s.chatR, &s.hpL, &s.hpR, &s.otgL, &s.otgR, &s.padStreamL,
                    &s.padStreamR, &s.padChatL, &s.padChatR, &s.ownL[0], &s.ownR[0], &s.ownL[1], &s.ownR[1], &s.ownL[2],
                    &s.ownR[2], &s.voiceL, &s.voiceR})
        MixScratch::zero(*v, F);
    if (s.tapFrames.size() < size_t(F) * 2)
        s.tapFrames.resize(size_t(F) * 2);

    // 2. Routes, once per cycle.
    const bool streamHp = d.routeStreamHp.load();
    const bool streamOtg = d.routeStreamOtg.load();
    const bool chatHp = d.routeChatHp.load();
    const bool chatOtg = d.routeChatOtg.load();

    // 3. Application taps.
    d.snapshotInto(s.taps);
    for (const auto& tap : s.taps) {
        float gS = 0.0f, gC = 0.0f;
        {
            std::lock_guard<std::mutex> lock(d.channelMutex);
            auto it = d.channels.find(tap->channel);
            if (it == d.channels.end())
                continue; // no state: not read this cycle
            gS = effective(it->second->streamGain, it->second->streamMute);
            gC = effective(it->second->chatGain, it->second->chatMute);
        }
        const int own = ownPair(tap->channel);
        const unsigned n = tap->ring.read(s.tapFrames.data(), F);
        const float* f = s.tapFrames.data();
        for (unsigned i = 0; i < n; ++i) {
            const float L = f[2 * i], R = f[2 * i + 1];
            s.streamL[i] += L * gS;
            s.streamR[i] += R * gS;
            s.chatL[i] += L * gC;
            s.chatR[i] += R * gC;
        }
        if (own >= 0) {
            for (unsigned i = 0; i < n; ++i) {
                s.ownL[own][i] += f[2 * i];
                s.ownR[own][i] += f[2 * i + 1];
            }
        }
    }
    s.taps.clear();

    // 4. Sound pad (clips are 48000 Hz).
    const double rate = d.sampleRate.load();
    const float padStream = effective(d.padGainStream, d.padMuteStream);
    const float padChat = effective(d.padGainChat, d.padMuteChat);
    const double step = rate > 0 ? 48000.0 / rate : 1.0;
    float padMaxL = 0.0f, padMaxR = 0.0f;
    d.padSnapshotInto(s.pads);
    for (const auto& voice : s.pads) {
        if (!voice || !voice->playing.load())
            continue;
        if (!voice->renderPad(F, step, s.voiceL.data(), s.voiceR.data()))
            continue;
        padMaxL = std::max(padMaxL, largestAbs(s.voiceL.data(), F));
        padMaxR = std::max(padMaxR, largestAbs(s.voiceR.data(), F));
        for (unsigned i = 0; i < F; ++i) {
            const float L = s.voiceL[i], R = s.voiceR[i];
            s.streamL[i] += L * padStream;
            s.streamR[i] += R * padStream;
            s.chatL[i] += L * padChat;
            s.chatR[i] += R * padChat;
            s.padStreamL[i] += L * padStream;
            s.padStreamR[i] += R * padStream;
            s.padChatL[i] += L * padChat;
            s.padChatR[i] += R * padChat;
        }
    }
    s.pads.clear();
    raisePeak(d.padPeakL, padMaxL);
    raisePeak(d.padPeakR, padMaxR);

    // 5. Hardware inputs, as pushed (already through their insert chains).
    std::shared_ptr<HwInputSrc> hw[4];
    {
        std::lock_guard<std::mutex> lock(d.hwMutex);
        for (int k = 0; k < 4; ++k) {
            auto it = d.hwInputs.find(k + 1);
            if (it != d.hwInputs.end())
                hw[k] = it->second;
        }
    }
    for (int k = 0; k < 4; ++k) {
        MixScratch::zero(s.input[k], F);
        if (hw[k])
            hw[k]->ring.read(s.input[k].data(), F);
    }

    // 6. Rec-play voices replace their inputs and run that input's chain.
    InsertProcessor* inserts = d.inserts.load();
    float* in1 = s.input[0].data();
    float* in2 = s.input[1].data();
    float* in3 = s.input[2].data();
    float* in4 = s.input[3].data();
    if (d.hwBind.load()) {
        if (substitute(d, 1, F, rate, in1, in2) && inserts)
            inserts->processStereo(1, in1, in2, F, rate);
    } else {
        if (substitute(d, 1, F, rate, in1, nullptr) && inserts)
            inserts->process(1, in1, F, rate);
        if (substitute(d, 2, F, rate, in2, nullptr) && inserts)
            inserts->process(2, in2, F, rate);
    }
    if (substitute(d, 3, F, rate, in3, in4) && inserts)
        inserts->processStereo(3, in3, in4, F, rate);

    // 7. Inputs into the buses.
    const bool bind = d.hwBind.load();
    if (hw[0]) {
        const float t = effective(hw[0]->streamGain, hw[0]->streamMute);
        const float u = effective(hw[0]->chatGain, hw[0]->chatMute);
        const bool pair = bind && hw[1];
        for (unsigned i = 0; i < F; ++i) {
            const float l = in1[i], r = pair ? in2[i] : in1[i];
            s.streamL[i] += l * t;
            s.streamR[i] += r * t;
            s.chatL[i] += l * u;
            s.chatR[i] += r * u;
        }
    }
    if (hw[1] && !bind) {
        const float t = effective(hw[1]->streamGain, hw[1]->streamMute);
        const float u = effective(hw[1]->chatGain, hw[1]->chatMute);
        for (unsigned i = 0; i < F; ++i) {
            s.streamL[i] += in2[i] * t;
            s.streamR[i] += in2[i] * t;
            s.chatL[i] += in2[i] * u;
            s.chatR[i] += in2[i] * u;
        }
    }
    if (hw[2] || hw[3]) {
        const HwInputSrc& g = hw[2] ? *hw[2] : *hw[3];
        const float t = effective(g.streamGain, g.streamMute);
        const float u = effective(g.chatGain, g.chatMute);
        for (unsigned i = 0; i < F; ++i) {
            s.streamL[i] += in3[i] * t;
            s.streamR[i] += in4[i] * t;
            s.chatL[i] += in3[i] * u;
            s.chatR[i] += in4[i] * u;
        }
    }

    // 8. Master stage (the pad-only share skips it).
    const float mS = effective(d.masterGainStream, d.masterMuteStream);
    const float mC = effective(d.masterGainChat, d.masterMuteChat);
    for (unsigned i = 0; i < F; ++i) {
        s.streamL[i] *= mS;
        s.streamR[i] *= mS;
        s.chatL[i] *= mC;
        s.chatR[i] *= mC;
    }

    // 9. Routes.
    auto addInto = [F](std::vector<float>& dst, const std::vector<float>& src) {
        for (unsigned i = 0; i < F; ++i)
            dst[i] += src[i];
    };
    if (streamHp) {
        addInto(s.hpL, s.streamL);
        addInto(s.hpR, s.streamR);
    }
    if (streamOtg) {
        addInto(s.otgL, s.streamL);
        addInto(s.otgR, s.streamR);
    }
    if (chatHp) {
        addInto(s.hpL, s.chatL);
        addInto(s.hpR, s.chatR);
    }
    if (chatOtg) {
        addInto(s.otgL, s.chatL);
        addInto(s.otgR, s.chatR);
    }

    // 10. DAW return, read every cycle so its ring never backs up.
    MixScratch::zero(s.dawReturn, size_t(F) * 4);
    d.router.readMultiReturn(s.dawReturn.data(), F);
    if (d.dawMode.load()) {
        const float* r = s.dawReturn.data();
        for (unsigned i = 0; i < F; ++i) {
            s.hpL[i] += r[4 * i];
            s.hpR[i] += r[4 * i + 1];
            s.otgL[i] += r[4 * i + 2];
            s.otgR[i] += r[4 * i + 3];
        }
    }

    // 11. Recorder: the output mixes.
    d.recorder.feedStereo(10, s.hpL.data(), s.hpR.data(), F);
    d.recorder.feedStereo(11, s.otgL.data(), s.otgR.data(), F);

    // 12. Device output.
    if (device.data) {
        float* o = static_cast<float*>(device.data);
        for (unsigned i = 0; i < F; ++i) {
            float* frame = o + size_t(i) * C;
            frame[0] = s.hpL[i];
            if (C >= 2)
                frame[1] = s.hpR[i];
            if (C >= 4) {
                frame[2] = s.otgL[i];
                frame[3] = s.otgR[i];
            }
        }
    }

    // 13. Virtual stream and chat feeds: the sound pad alone in DAW mode.
    const bool daw = d.dawMode.load();
    const float* feedSL = daw ? s.padStreamL.data() : s.streamL.data();
    const float* feedSR = daw ? s.padStreamR.data() : s.streamR.data();
    const float* feedCL = daw ? s.padChatL.data() : s.chatL.data();
    const float* feedCR = daw ? s.padChatR.data() : s.chatR.data();
    s.streamFeed.resize(size_t(F) * 2);
    s.chatFeed.resize(size_t(F) * 2);
    for (unsigned i = 0; i < F; ++i) {
        s.streamFeed[2 * i] = feedSL[i];
        s.streamFeed[2 * i + 1] = feedSR[i];
        s.chatFeed[2 * i] = feedCL[i];
        s.chatFeed[2 * i + 1] = feedCR[i];
    }
    d.router.feedStream(s.streamFeed.data(), F);
    d.router.feedChat(s.chatFeed.data(), F);

    // 14. Recorder: the feeds, as left and right.
    d.recorder.feedStereo(12, feedSL, feedSR, F);
    d.recorder.feedStereo(13, feedCL, feedCR, F);

    // 15. Bus meters follow the feeds.
    raisePeak(d.outputPeaks[0], largestAbs(feedSL, F));
    raisePeak(d.outputPeaks[1], largestAbs(feedSR, F));
    raisePeak(d.outputPeaks[2], largestAbs(feedCL, F));
    raisePeak(d.outputPeaks[3], largestAbs(feedCR, F));

    // 16. Multi-channel feed: raw inputs and the application pairs.
    MixScratch::zero(s.multi, size_t(F) * 10);
    {
        std::lock_guard<std::mutex> lock(d.hwMutex);
        for (int k = 0; k < 4; ++k) {
            auto it = d.hwInputsRaw.find(k + 1);
            hw[k] = it != d.hwInputsRaw.end() ? it->second : nullptr;
        }
    }
    for (int k = 0; k < 4; ++k) {
        MixScratch::zero(s.raw[k], F);
        if (hw[k])
            hw[k]->ring.read(s.raw[k].data(), F);
    }
    float* m = s.multi.data();
    for (unsigned i = 0; i < F; ++i) {
        float* frame = m + size_t(i) * 10;
        for (int k = 0; k < 4; ++k)
            frame[k] = s.raw[k][i];
        for (int p = 0; p < 3; ++p) {
            frame[4 + 2 * p] = s.ownL[p][i];
            frame[5 + 2 * p] = s.ownR[p][i];
        }
    }
    d.router.feedMulti(m, F);
}
