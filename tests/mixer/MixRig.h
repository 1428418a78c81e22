#pragma once

// What the simulated interface plays while the mixer control drives the real
// mixer in lock-step time: constant hardware inputs, each its own power of
// two so every contribution can be told apart in a sum, and a sample-exact
// comparison of the four outputs.

#include "MixerWorld.h"

#include <QString>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mixrig {

// One constant level per hardware input channel, each its own power of two
// so every contribution can be told apart in a sum.
constexpr float kIn1 = 0.5f, kIn2 = 0.25f, kOtgL = 0.125f, kOtgR = 0.0625f;
constexpr uint32_t kCycle = 512;

// The interface's outputs: headphones left and right, OTG left and right.
struct Levels {
    float hpL, hpR, otgL, otgR;
};

class Rig
{
public:
    // PlugAndStart: plugs a KT40 Live, starts the control object and puts the
    // stream bus on the headphones, the chat bus on the OTG output. Attach:
    // listens to the interface the world's control object already drives.
    enum Mode { PlugAndStart, Attach };

    explicit Rig(MixerWorld& world, Mode mode = PlugAndStart)
        : w(world)
    {
        if (mode == PlugAndStart) {
            QVERIFY(w.plug("kt40-live-r2"));
            w.start();
        }
        m = w.manager.get();
        QVERIFY(m);
        QCOMPARE(m->currentDevice(), QString("KT40 Live"));
        iface = w.world->audioDevice("kt40-live-r2");
        QTRY_VERIFY(w.isRunning(iface));
        QCOMPARE(w.hal.enableCapture(iface, 48000), ahal::kNoError);
        if (mode == PlugAndStart) {
            m->setOutputChannel(true, false, true);
            m->setOutputChannel(false, true, true);
        }
    }

    // Feeds `frames` of the constant inputs as the capture would and plays them.
    void play(uint32_t frames, bool inputs = true)
    {
        if (inputs) {
            const float levels[4] = {kIn1, kIn2, kOtgL, kOtgR};
            for (int k = 0; k < 4; ++k) {
                std::vector<float> block(frames, levels[k]);
                w.mixer->pushHardwareInput(k + 1, block.data(), frames);
            }
        }
        w.hal.advanceFrames(frames, 48000);
    }

    ahal::OutputCapture::Data record(uint32_t frames = 4 * kCycle, bool inputs = true)
    {
        w.hal.clearCapture(iface);
        play(frames, inputs);
        return w.hal.captured(iface);
    }

    MixerWorld& w;
    AudioChannelManage* m = nullptr;
    ahal::ObjectId iface = 0;
};

// Empty when every sample of [from, to) of the four outputs is as expected,
// else the first difference.
inline QString compare(const ahal::OutputCapture::Data& data, const Levels& expected, size_t from = 0, size_t to = SIZE_MAX)
{
    if (data.channels < 4 || data.frames() == 0)
        return QStringLiteral("nothing played");
    const float want[4] = {expected.hpL, expected.hpR, expected.otgL, expected.otgR};
    to = std::min(to, data.frames());
    for (uint32_t c = 0; c < 4; ++c) {
        const std::vector<float> channel = data.channel(c);
        for (size_t i = from; i < to; ++i) {
            if (std::fabs(channel[i] - want[c]) > 1e-6f)
                return QStringLiteral("output %1 frame %2: %3, expected %4").arg(c).arg(i).arg(channel[i]).arg(want[c]);
        }
    }
    return QString();
}

} // namespace mixrig

Q_DECLARE_METATYPE(mixrig::Levels)
