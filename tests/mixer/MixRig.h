#pragma once

// What the simulated interface plays while the mixer control drives the real
// mixer in lock-step time: constant signals on the interface's hardware
// inputs, each its own power of two so every contribution can be told apart
// in a sum, captured by the level engine; and a sample-exact comparison of
// the four outputs.

#include "MixerWorld.h"

#include <QString>
#include <QSignalSpy>
#include <QTest>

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

// Sets the interface's input channels 1..4 to these constants and runs one
// cycle: what the capture takes in reaches the mix a cycle later.
inline void feedInputs(MixerWorld& w, ahal::ObjectId iface, const float (&levels)[4])
{
    for (uint32_t k = 0; k < 4; ++k)
        QCOMPARE(w.hal.setInputSource(iface, k, ahal::SignalSource::dc(levels[k], levels[k])), ahal::kNoError);
    w.hal.advanceFrames(kCycle, 48000);
}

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
        QTRY_VERIFY(w.mixerPlays(iface));
        QCOMPARE(w.hal.enableCapture(iface, 48000), ahal::kNoError);
        if (mode == PlugAndStart) {
            m->setOutputChannel(true, false, true);
            m->setOutputChannel(false, true, true);
        }
        setInputs(true);
    }

    // The constant inputs on (or silence) on the interface in use; a cycle
    // runs when they change.
    void setInputs(bool on)
    {
        if (m_fed == iface && m_inputsOn == on)
            return;
        const float levels[4] = {kIn1, kIn2, kOtgL, kOtgR};
        const float silent[4] = {0, 0, 0, 0};
        feedInputs(w, iface, on ? levels : silent);
        m_fed = iface;
        m_inputsOn = on;
    }

    // Plays `frames` with the constant inputs on or silent.
    void play(uint32_t frames, bool inputs = true)
    {
        setInputs(inputs);
        w.hal.advanceFrames(frames, 48000);
    }

    // Plays one cycle first and records what follows: a capture restarted
    // by the last change (a bind) may come after the mixer's output in the
    // device's cycle, where the mixer's output started first elsewhere, and
    // then its first cycle reaches the mix a cycle late.
    ahal::OutputCapture::Data record(uint32_t frames = 4 * kCycle, bool inputs = true)
    {
        setInputs(inputs);
        w.hal.advanceFrames(kCycle, 48000);
        w.hal.clearCapture(iface);
        w.hal.advanceFrames(frames, 48000);
        return w.hal.captured(iface);
    }

    MixerWorld& w;
    AudioChannelManage* m = nullptr;
    ahal::ObjectId iface = 0;

private:
    ahal::ObjectId m_fed = 0;
    bool m_inputsOn = false;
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
