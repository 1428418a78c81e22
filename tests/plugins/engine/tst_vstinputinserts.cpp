// The plug-in engine as the mixer's insert chains: rec-play audio runs
// through the chain of the input the take replaces.
#include "TestMain.h"

#include "MixerRig.h"
#include "VstInputInserts.h"
#include "VstInsertEngine.h"
#include "outside/plugbay.h"

// Loads the Offset plug-in into the shared engine's chain for one input, plays a take on that
// input through a mixer that uses the engine as its insert processor, and checks the block that
// comes out. Each row gives the input, the pair settings and the left and right levels expected.
// In mono the left sample reaches both sides, 0.25 + 0.25 = 0.5; in stereo the right side keeps
// its own, 0.125 + 0.25 = 0.375.
class TstVstInputInserts : public QObject
{
    Q_OBJECT

private slots:
    void takeRunsThroughTheInputsChain_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("bind");
        QTest::addColumn<bool>("in2Known");
        QTest::addColumn<float>("hpL");
        QTest::addColumn<float>("hpR");
        // Take: 0.25 left, 0.125 right; the Offset plug-in adds 0.25.
        QTest::newRow("In 1, mono") << 1 << false << false << 0.5f << 0.5f;
        QTest::newRow("In 1/2, stereo") << 1 << true << true << 0.5f << 0.375f;
        // The pair is mixed as one only once "In 2" is known to the mixer.
        QTest::newRow("In 1/2 before In 2 exists: mono") << 1 << true << false << 0.5f << 0.5f;
        // Input 3 is a stereo pair by itself: neither the bind nor a known "In 2" is needed.
        QTest::newRow("OTG pair") << 3 << false << false << 0.5f << 0.375f;
    }
    void takeRunsThroughTheInputsChain()
    {
        QFETCH(int, channel);
        QFETCH(bool, bind);
        QFETCH(bool, in2Known);
        QFETCH(float, hpL);
        QFETCH(float, hpR);
        const std::string key = std::string(PBX_OFFSET) + "|routing Offset " + std::to_string(channel);
        VstInsertEngine* engine = VstInsertEngine::shared();
        engine->setChannelChain(channel, {key});
        const int64_t handle = engine->handleForKey(key);
        QVERIFY(handle > 0);
        // The plug-in adds its parameter less 0.5, so 0.75 gives +0.25.
        setParameter(handle, 0, 0.75f);

        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        m.setInsertProcessor(&VstInputInserts::shared());
        m.setHardwareInputBind(bind);
        if (in2Known)
            m.setHardwareInputVolume(2, 100, true);
        std::vector<float> take(2 * 256);
        for (int i = 0; i < 256; ++i) {
            take[2 * i] = 0.25f;
            take[2 * i + 1] = 0.125f;
        }
        m.recPlayLoad(channel, take.data(), 256, 48000);
        m.recPlayStart(channel, false, true);
        m.setRoute(true, false, true);
        const auto out = rig::runBlock(m, 2, 256);
        QCOMPARE(out[0], hpL);
        QCOMPARE(out[1], hpR);
        // The output is interleaved, so index 510 is the left sample of frame 255, the last one:
        // the chain covers the whole block.
        QCOMPARE(out[510], hpL);
        m.setInsertProcessor(nullptr);
        engine->setChannelChain(channel, {});
    }
};

TB_TEST_GUILESS_MAIN(TstVstInputInserts)
#include "tst_vstinputinserts.moc"
