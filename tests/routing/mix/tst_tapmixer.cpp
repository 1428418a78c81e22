/*
 * Checks TapMixer by rendering blocks on demand and comparing the output with values worked out by
 * hand. Most tests build a world without the driver, put constant levels into tap rings, hardware
 * inputs, pads or takes, set gains and routes, and then call runBlock. Constant levels make the
 * expected value independent of the frame looked at. Output samples show what was routed, the
 * meters show what reached the buses, and impl() gives access to gains, routes and voices that
 * have no public reader.
 */
#include "TestMain.h"

#include "InsertProcessor.h"
#include "MixerRig.h"

#include <cmath>

namespace {
// Adds 0.5 to what it processes and records its calls.
class FakeInserts : public InsertProcessor
{
public:
    void process(int input, float* samples, unsigned frames, double) override
    {
        // The log tells which path the mixer took and for which input, while the added 0.5 proves
        // that the processed samples are the ones that reach the output.
        calls << QString("mono %1").arg(input);
        for (unsigned i = 0; i < frames; ++i)
            samples[i] += 0.5f;
    }
    void processStereo(int input, float* left, float* right, unsigned frames, double) override
    {
        calls << QString("stereo %1").arg(input);
        for (unsigned i = 0; i < frames; ++i) {
            left[i] += 0.5f;
            right[i] += 0.5f;
        }
    }
    QStringList calls;
};

// The result is interleaved, two floats per frame, and different levels on the two sides make a
// mono fold or a swap visible.
std::vector<float> dcClip(unsigned frames, float l, float r)
{
    std::vector<float> v(size_t(frames) * 2);
    for (unsigned i = 0; i < frames; ++i) {
        v[2 * i] = l;
        v[2 * i + 1] = r;
    }
    return v;
}
} // namespace

class TstTapMixer : public QObject
{
    Q_OBJECT

private slots:
    void gainsAreClampedAndScaled_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<float>("factor");
        // Volumes are percentages held to 0..100 before scaling, so 150 becomes 1.0 and -5 becomes
        // 0.0, neither amplifying nor inverting the signal.
        QTest::newRow("150") << 150 << 1.0f;
        QTest::newRow("-5") << -5 << 0.0f;
        QTest::newRow("37") << 37 << 0.37f;
        QTest::newRow("0") << 0 << 0.0f;
    }
    void gainsAreClampedAndScaled()
    {
        QFETCH(int, volume);
        QFETCH(float, factor);
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        // The flag selects the bus: true writes the stream gain, false the chat gain. Both kinds
        // are used here so that each setter is checked on one side.
        m.setVolume("Playback 1/2", volume, true);
        m.setMasterVolume(volume, false);
        m.setHardwareInputVolume(2, volume, true);
        m.setSoundPadVolume(volume, false);
        TapMixer::Impl& d = m.impl();
        QCOMPARE(d.channels.at("Playback 1/2")->streamGain.load(), factor);
        // Only the stream gain was set, so the chat gain must still hold its default of 1.0,
        // whatever the row's volume.
        QCOMPARE(d.channels.at("Playback 1/2")->chatGain.load(), 1.0f);
        QCOMPARE(d.masterGainChat.load(), factor);
        QCOMPARE(d.findHw(2)->streamGain.load(), factor);
        QCOMPARE(d.padGainChat.load(), factor);
    }

    void routesAndDawMode()
    {
        rig::World w(rig::World::NoDriver);
        rig::LogWatch log;
        TapMixer& m = *w.mixer;
        TapMixer::Impl& d = m.impl();
        m.setRoute(true, false, true);
        // The headphone pair carries one bus at a time, so turning chat on there switches stream
        // off.
        m.setRoute(false, false, true); // chat takes the headphone pair
        QVERIFY(!d.routeStreamHp && d.routeChatHp);
        m.setRoute(true, true, true);
        // Switching chat off the headphones neither gives them back to stream nor touches the
        // stream route to OTG.
        m.setRoute(false, false, false);
        QVERIFY(!d.routeStreamHp && !d.routeChatHp && d.routeStreamOtg && !d.routeChatOtg);
        QVERIFY(log.contains("[TapMixer] setRoute chat -> 耳机 = OFF | hp{s=0 c=0} otg{s=1 c=0}"));

        // Muting chat beforehand gives the snapshot one mute that is on and one that is off, so
        // the restore can be checked for both.
        m.setMasterMute(true, false);
        m.clearRouteForDawMode();
        QVERIFY(log.contains("[TapMixer] clearRouteForDawMode: snapshot saved sHp=0 sOtg=1 cHp=0 cOtg=0 mS=0 mC=1"));
        // A second snapshot would record the cleared routes and forced mutes, and restoring it
        // would leave the mixer silent.
        m.clearRouteForDawMode(); // the first snapshot is kept
        QVERIFY(m.isDawMode() && m.isMasterMuteStream() && m.isMasterMuteChat());
        QVERIFY(!d.routeStreamOtg);
        // DAW mode holds both master mutes on. An unmute request is logged and dropped, so it
        // changes neither the mute nor the snapshot.
        m.setMasterMute(false, true);
        QVERIFY(m.isMasterMuteStream());
        QVERIFY(log.contains("[TapMixer] setMasterMute stream = 0 (ignored: DAW mode)"));
        m.restoreRouteAfterDawMode();
        // The stream mute was forced by DAW mode and goes away; the chat mute was set before it
        // and stays.
        QVERIFY(!m.isDawMode() && !m.isMasterMuteStream() && m.isMasterMuteChat());
        QVERIFY(d.routeStreamOtg && !d.routeStreamHp);
        QVERIFY(log.contains("[TapMixer] restoreRouteAfterDawMode: sHp=0 sOtg=1 cHp=0 cOtg=0 mS=0 mC=1"));
        log.clear();
        // The first restore used up the snapshot, so a second one must change nothing and log only
        // that it skipped.
        m.restoreRouteAfterDawMode();
        QCOMPARE(log.lines(), QStringList{"[TapMixer] restoreRouteAfterDawMode: no snapshot, skip"});
    }

    // Tap: 0.5 left, 0.25 right on the named channel. Pad: DC padLevel.
    // Expected: headphone and OTG left samples, stream and chat feed meters.
    void mixScenarios_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("tapStream");
        QTest::addColumn<int>("tapChat");
        QTest::addColumn<bool>("tapMuteStream");
        QTest::addColumn<int>("routes"); // 1 stream-hp, 2 stream-otg, 4 chat-hp, 8 chat-otg
        QTest::addColumn<int>("masterStream");
        QTest::addColumn<bool>("masterMuteChat");
        QTest::addColumn<bool>("daw");
        QTest::addColumn<float>("padLevel");
        QTest::addColumn<int>("padStream");
        QTest::addColumn<float>("hpL");
        QTest::addColumn<float>("hpR");
        QTest::addColumn<float>("otgL");
        QTest::addColumn<float>("streamMeter");
        QTest::addColumn<float>("chatMeter");

        QTest::newRow("stream to headphone") << "Playback 1/2" << 100 << 100 << false << 1 << 100 << false << false
                                             << 0.f << 100 << 0.5f << 0.25f << 0.f << 50.f << 50.f;
        // The mute takes stream out of both the headphones and its meter. Chat at 50 gives 0.5 *
        // 0.5 = 0.25 on OTG and a meter reading of 25.
        QTest::newRow("half gain, stream muted") << "Playback 1/2" << 50 << 50 << true << (1 | 8) << 100 << false
                                                 << false << 0.f << 100 << 0.f << 0.f << 0.25f << 0.f << 25.f;
        // The buses have separate channel gains: chat at 25 turns 0.5 into 0.125 on OTG while
        // stream stays at 0.5 on the headphones.
        QTest::newRow("stream hp, chat otg") << "Playback 3/4" << 100 << 25 << false << (1 | 8) << 100 << false << false
                                             << 0.f << 100 << 0.5f << 0.25f << 0.125f << 50.f << 12.5f;
        // The meters still read 50 with silent outputs, because they measure the buses before the
        // routes are applied.
        QTest::newRow("all routes off") << "Playback 1/2" << 100 << 100 << false << 0 << 100 << false << false << 0.f
                                        << 100 << 0.f << 0.f << 0.f << 50.f << 50.f;
        // The stream meter follows the master gain, 0.5 * 0.5 = 0.25 or 25 percent, and the chat
        // meter stays at 50.
        QTest::newRow("master stream half") << "Playback 1/2" << 100 << 100 << false << 1 << 50 << false << false
                                            << 0.f << 100 << 0.25f << 0.125f << 0.f << 25.f << 50.f;
        QTest::newRow("master chat muted") << "Music" << 100 << 100 << false << 4 << 100 << true << false << 0.f << 100
                                           << 0.f << 0.f << 0.f << 50.f << 0.f;
        // With no channel named there is no tap. The pad's 0.25 is halved on stream by its own
        // volume, giving 12.5, and keeps the default gain on chat, giving 25.
        QTest::newRow("pad joins the buses") << "" << 100 << 100 << false << 1 << 100 << false << false << 0.25f << 50
                                             << 0.125f << 0.125f << 0.f << 12.5f << 25.f;
        // The same pad readings as in the row above show that the tap's 0.5 no longer enters the
        // buses. The outputs are silent because the routes were cleared.
        QTest::newRow("DAW mode feeds the pad alone") << "Playback 1/2" << 100 << 100 << false << 1 << 100 << false
                                                      << true << 0.25f << 50 << 0.f << 0.f << 0.f << 12.5f << 25.f;
    }
    void mixScenarios()
    {
        QFETCH(QString, channel);
        QFETCH(int, tapStream);
        QFETCH(int, tapChat);
        QFETCH(bool, tapMuteStream);
        QFETCH(int, routes);
        QFETCH(int, masterStream);
        QFETCH(bool, masterMuteChat);
        QFETCH(bool, daw);
        QFETCH(float, padLevel);
        QFETCH(int, padStream);
        QFETCH(float, hpL);
        QFETCH(float, hpR);
        QFETCH(float, otgL);
        QFETCH(float, streamMeter);
        QFETCH(float, chatMeter);

        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        if (!channel.isEmpty()) {
            const std::string name = channel.toStdString();
            m.setVolume(name, tapStream, true);
            m.setVolume(name, tapChat, false);
            m.setMute(name, tapMuteStream, true);
            rig::addRingTap(m, name, 0.5f, 0.25f, 512);
        }
        // No row sets bits 1 and 4 together, since turning chat on would take the headphones from
        // stream.
        m.setRoute(true, false, routes & 1);
        m.setRoute(true, true, routes & 2);
        m.setRoute(false, false, routes & 4);
        m.setRoute(false, true, routes & 8);
        m.setMasterVolume(masterStream, true);
        m.setMasterMute(masterMuteChat, false);
        if (padLevel != 0.f) {
            const auto clip = dcClip(1024, padLevel, padLevel);
            m.soundPadLoad(3, clip.data(), 1024);
            m.soundPadPlay(3, true, true);
            m.setSoundPadVolume(padStream, true);
        }
        // DAW mode comes after the routes are set, so it is the snapshot call that clears them and
        // not a later setRoute.
        if (daw)
            m.clearRouteForDawMode();

        const auto out = rig::runBlock(m, 4, 256);
        // Checking the first and last frame catches a block that was filled only in part or had
        // its gain ramped.
        for (unsigned i : {0u, 255u}) {
            QCOMPARE(out[4 * i], hpL);
            QCOMPARE(out[4 * i + 1], hpR);
            QCOMPARE(out[4 * i + 2], otgL);
        }
        float sL, sR, cL, cR;
        m.readOutputPeak(sL, sR, cL, cR);
        QCOMPARE(sL, streamMeter);
        QCOMPARE(cL, chatMeter);
        // Reading the meter resets it, so a second read without a block in between gives 0.
        m.readOutputPeak(sL, sR, cL, cR);
        QCOMPARE(sL, 0.f);
    }

    void outputBufferShapes_data()
    {
        QTest::addColumn<unsigned>("channels");
        QTest::newRow("none given counts as 4") << 0u;
        QTest::newRow("1") << 1u;
        QTest::newRow("2") << 2u;
        QTest::newRow("4") << 4u;
        QTest::newRow("6") << 6u;
    }
    void outputBufferShapes()
    {
        QFETCH(unsigned, channels);
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        m.setVolume("Playback 1/2", 100, true);
        m.setVolume("Playback 1/2", 100, false);
        rig::addRingTap(m, "Playback 1/2", 0.5f, 0.25f, 64);
        m.setRoute(true, false, true);
        m.setRoute(false, true, true);
        // A channel count of 0 is laid out as four channels, so the comparison needs the same
        // stride.
        const unsigned c = channels < 1 ? 4 : channels;
        const auto out = rig::runBlock(m, channels, 64);
        // Stream goes to the first pair and chat to the second, both from the same tap. One
        // channel gets the left sample alone, 0.5 and not a 0.375 average, and channels beyond the
        // fourth stay silent.
        const float expected[6] = {0.5f, 0.25f, 0.5f, 0.25f, 0.f, 0.f};
        for (unsigned i = 0; i < 64; ++i)
            for (unsigned k = 0; k < c; ++k)
                QCOMPARE(out[i * c + k], k < 6 ? expected[k] : 0.f);
    }

    void partialTapRingThenSilence()
    {
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        m.setVolume("Playback 1/2", 100, true);
        m.setRoute(true, false, true);
        // The ring holds 100 frames for a block of 512: frames 0 to 99 carry signal and the
        // remainder must be zero, not old buffer content.
        auto tap = rig::addRingTap(m, "Playback 1/2", 0.5f, 0.5f, 100);
        const auto out = rig::runBlock(m, 2, 512);
        QCOMPARE(out[2 * 99], 0.5f);
        QCOMPARE(out[2 * 100], 0.f);
        QCOMPARE(out[2 * 511], 0.f);
        // The read index moves by the 100 frames that were there, not by the 512 requested;
        // otherwise it would pass the writer.
        QCOMPARE(tap->ring.readIndex(), uint64_t(100));
    }

    void tapWithoutChannelStateIsNotRead()
    {
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        m.setRoute(true, false, true);
        // The mixer has no channel of this name, so the tap has no gains to be mixed with. Its
        // frames stay in the ring and the read index stays at 0.
        auto tap = rig::addRingTap(m, "Nobody", 0.5f, 0.5f, 100);
        const auto out = rig::runBlock(m, 2, 64);
        QCOMPARE(out[0], 0.f);
        QCOMPARE(tap->ring.readIndex(), uint64_t(0));
    }

    void hardwareInputs_data()
    {
        QTest::addColumn<QList<int>>("pushed");
        QTest::addColumn<bool>("bind");
        QTest::addColumn<int>("gain4");
        QTest::addColumn<float>("hpL");
        QTest::addColumn<float>("hpR");
        // Inputs carry DC 0.5 (1), 0.25 (2), 0.125 (3), 0.0625 (4).
        QTest::newRow("unbound mono inputs sum on both sides") << QList<int>{1, 2} << false << 100 << 0.75f << 0.75f;
        // Binding makes input 1 the left side and input 2 the right, where the unbound row above
        // has 0.5 + 0.25 = 0.75 on both.
        QTest::newRow("bound pair is stereo") << QList<int>{1, 2} << true << 100 << 0.5f << 0.25f;
        // A bound pair with only input 1 supplying samples falls back to both sides, so a single
        // microphone isn't heard on the left alone.
        QTest::newRow("bound without input 2 is mono") << QList<int>{1} << true << 100 << 0.5f << 0.5f;
        // Inputs 3 and 4 form a stereo pair without the bind switch. The right side keeps 0.0625
        // although input 4's own volume is set to 0, so that volume doesn't govern the pair.
        QTest::newRow("OTG pair is stereo") << QList<int>{3, 4} << false << 0 << 0.125f << 0.0625f;
        // Without input 3 the right side follows input 4's volume: 0.0625 * 0.5 = 0.03125, with
        // nothing on the left.
        QTest::newRow("input 4 alone is the right side with its gain") << QList<int>{4} << false << 50 << 0.f
                                                                       << 0.03125f;
    }
    void hardwareInputs()
    {
        QFETCH(QList<int>, pushed);
        QFETCH(bool, bind);
        QFETCH(int, gain4);
        QFETCH(float, hpL);
        QFETCH(float, hpR);
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        // Indexed by input number, which starts at 1, so slot 0 is a filler.
        const float level[5] = {0.f, 0.5f, 0.25f, 0.125f, 0.0625f};
        for (int input : pushed) {
            std::vector<float> samples(128, level[input]);
            m.pushHardwareInput(input, samples.data(), 128);
        }
        if (pushed.contains(4))
            m.setHardwareInputVolume(4, gain4, true);
        m.setHardwareInputBind(bind);
        m.setRoute(true, false, true);
        const auto out = rig::runBlock(m, 2, 128);
        QCOMPARE(out[0], hpL);
        QCOMPARE(out[1], hpR);
        // Index 254 is the left sample of frame 127, the last one in the block.
        QCOMPARE(out[254], hpL);
        // Read once: the next cycle has nothing.
        const auto next = rig::runBlock(m, 2, 128);
        QCOMPARE(next[0], 0.f);
    }

    void recPlayReplacesItsInput_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("bind");
        QTest::addColumn<QString>("call");
        QTest::addColumn<float>("hpL");
        QTest::addColumn<float>("hpR");
        // Take: 0.25 left, 0.125 right; live inputs 1 and 2 carry 0.0625 (discarded when replaced).
        QTest::newRow("channel 1 unbound: left of the take") << 1 << false << "mono 1" << 0.8125f << 0.8125f;
        // The take replaces both live inputs: 0.25 + 0.5 = 0.75 on the left and 0.125 + 0.5 =
        // 0.625 on the right, with no trace of the live 0.0625.
        QTest::newRow("channel 1 bound: stereo into 1 and 2") << 1 << true << "stereo 1" << 0.75f << 0.625f;
        // The left of the take plus the insert gives 0.75, and live input 1, which isn't replaced,
        // adds 0.0625 on both sides.
        QTest::newRow("channel 2 unbound") << 2 << false << "mono 2" << 0.8125f << 0.8125f;
        // Nothing replaces inputs 1 and 2 here, so both add 0.0625 to each side: 0.75 + 0.125 =
        // 0.875 and 0.625 + 0.125 = 0.75.
        QTest::newRow("channel 3: OTG pair") << 3 << false << "stereo 3" << 0.875f << 0.75f;
    }
    void recPlayReplacesItsInput()
    {
        QFETCH(int, channel);
        QFETCH(bool, bind);
        QFETCH(QString, call);
        QFETCH(float, hpL);
        QFETCH(float, hpR);
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        FakeInserts inserts;
        m.setInsertProcessor(&inserts);
        std::vector<float> live(64, 0.0625f);
        m.pushHardwareInput(1, live.data(), 64);
        m.pushHardwareInput(2, live.data(), 64);
        m.setHardwareInputBind(bind);
        const auto take = dcClip(64, 0.25f, 0.125f);
        m.recPlayLoad(channel, take.data(), 64, 48000);
        m.recPlayStart(channel, false, true);
        QVERIFY(m.recPlayIsPlaying(channel));
        QVERIFY(m.recPlayIsPlayingNow(channel));
        m.setRoute(true, false, true);
        const auto out = rig::runBlock(m, 2, 64);
        // Comparing the whole list also proves that the insert ran just once and that the live
        // inputs mixed in the same block were not sent through it.
        QCOMPARE(inserts.calls, QStringList{call});
        QCOMPARE(out[0], hpL);
        QCOMPARE(out[1], hpR);
        // The peak is the take's own 0.25, without the 0.5 the insert adds, and reading it resets
        // it.
        QCOMPARE(m.recPlayTakePeak(channel), 0.25f);
        QCOMPARE(m.recPlayTakePeak(channel), 0.f);
        // The inserts object is declared after the world and so destroyed before it; the mixer
        // must let go of the pointer first.
        m.setInsertProcessor(nullptr);
    }

    void recPlayTakeRulesAndProgress()
    {
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        m.setSampleRate(96000);
        // A 48000 Hz take in a 96000 Hz mixer advances half a source frame per output frame, which
        // the progress check below relies on.
        m.recPlayStreamBegin(1, 96000, 48000);
        // A start on a take with no frames written doesn't count as playing; the start is made
        // again once a chunk is in.
        m.recPlayStart(1, false, true);
        QVERIFY(!m.recPlayIsPlaying(1)); // nothing appended yet
        QVERIFY(!m.recPlayIsPlayingNow(1));
        const auto chunk = dcClip(1000, 0.5f, 0.5f);
        m.recPlayAppend(1, chunk.data(), 1000);
        m.recPlayStart(1, false, true);
        QVERIFY(m.recPlayIsPlaying(1));
        QVERIFY(m.recPlayIsPlayingNow(1));
        QVERIFY(!m.recPlayIsPlayingNow(2));
        QVERIFY(!m.recPlayIsPlayingNow(4)); // not a rec-play channel
        QCOMPARE(m.impl().recPlayVoice(1)->written.load(), uint64_t(1000));
        // These 95 chunks and the first one fill the total of 96000 exactly, so the next append
        // has no room at all.
        for (int i = 0; i < 95; ++i)
            m.recPlayAppend(1, chunk.data(), 1000);
        m.recPlayAppend(1, chunk.data(), 1000); // beyond the total: dropped
        QCOMPARE(m.impl().recPlayVoice(1)->written.load(), uint64_t(96000));
        // 200 blocks of 480 are 96000 output frames, or 48000 source frames: half of the take.
        for (int i = 0; i < 96000 / 480; ++i)
            rig::runBlock(m, 2, 480);
        QCOMPARE(m.recPlayProgress(1), 0.5);
        m.recPlayStop(1);
        QVERIFY(!m.recPlayIsPlaying(1));
        QVERIFY(!m.recPlayIsPlayingNow(1));
        // Stopping also rewinds, so progress falls back to 0 instead of staying at 0.5.
        QCOMPARE(m.recPlayProgress(1), 0.0);
        // Rate 0 plays at 48000.
        m.recPlayStreamBegin(2, 10, 0);
        QCOMPARE(m.impl().recPlayVoice(2)->sourceRate.load(), 48000.0);
    }

    void recPlayDamagedTotalDoesNotAbort()
    {
        rig::World w(rig::World::NoDriver);
        rig::LogWatch log;
        TapMixer& m = *w.mixer;
        // At two floats of four bytes per frame, 2^62 frames need 2^65 bytes, more than a 64-bit
        // size can hold. The mixer has to log this and carry on without a take, not let an
        // allocation error end the process.
        m.recPlayStreamBegin(1, 1ull << 62, 48000);
        QVERIFY(log.contains("cannot reserve"));
        QVERIFY(!m.recPlayIsPlaying(1));
    }

    void soundPadPlayPauseStopAndProgress()
    {
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        // Playing a pad that was never loaded must leave it stopped, with a progress of 0 and no
        // division by an empty length.
        m.soundPadPlay(1, false, false);
        QVERIFY(!m.soundPadIsPlaying(1));
        QCOMPARE(m.soundPadProgress(1), 0.0);

        const auto clip = dcClip(1000, 0.5f, 0.5f);
        m.soundPadLoad(1, clip.data(), 1000);
        m.soundPadPlay(1, false, false);
        QVERIFY(m.soundPadIsPlaying(1));
        rig::runBlock(m, 2, 500);
        QCOMPARE(m.soundPadProgress(1), 0.5);
        m.soundPadPause(1);
        // Blocks rendered during a pause don't move the position, so the progress stays at 0.5.
        rig::runBlock(m, 2, 100);
        QCOMPARE(m.soundPadProgress(1), 0.5);
        m.soundPadPlay(1, false, false); // resumes where it paused
        // Only 500 frames are left for a block of 512. The pad stops inside the block and progress
        // ends at exactly 1.0, not beyond it.
        rig::runBlock(m, 2, 512);
        QVERIFY(!m.soundPadIsPlaying(1));
        QCOMPARE(m.soundPadProgress(1), 1.0);
        m.soundPadPlay(1, false, false); // ended: starts over
        QCOMPARE(m.soundPadProgress(1), 0.0);
        m.soundPadPlay(1, true, false);
        // Five blocks are 2560 frames, more than two and a half passes over the clip, so only a
        // working loop is still playing afterwards.
        for (int i = 0; i < 5; ++i)
            rig::runBlock(m, 2, 512);
        QVERIFY(m.soundPadIsPlaying(1));
        float l, r;
        m.readSoundPadPeak(l, r);
        // The pad meter shows 0.5 as 50 percent although no route is on in this test.
        QCOMPARE(l, 50.f);
        m.soundPadStopAll();
        QVERIFY(!m.soundPadIsPlaying(1));
        // Stopping all pads rewinds them, unlike a pause, which keeps the position.
        QCOMPARE(m.soundPadProgress(1), 0.0);
    }

    void soundPadAt96kHzTakesHalfSteps()
    {
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        m.setSampleRate(96000);
        std::vector<float> clip(16);
        // Both sides of a frame get the same value, rising by 1/8 per frame, so half a step shows
        // up as 1/16.
        for (int i = 0; i < 8; ++i)
            clip[2 * i] = clip[2 * i + 1] = float(i) / 8.0f;
        m.soundPadLoad(2, clip.data(), 8);
        m.soundPadPlay(2, false, true);
        m.setRoute(true, false, true);
        const auto out = rig::runBlock(m, 2, 4);
        QCOMPARE(out[0], 0.f);
        // Even indexes are left samples. Output frame 1 lies halfway between 0 and 1/8, and frame
        // 3 lies at source position 1.5, which gives 3/16.
        QCOMPARE(out[2], 1.0f / 16);
        QCOMPARE(out[4], 1.0f / 8);
        QCOMPARE(out[6], 3.0f / 16);
    }

    void metersAndActiveChannels()
    {
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        auto a = rig::addRingTap(m, "Playback 1/2", 0, 0, 0, 1);
        auto b = rig::addRingTap(m, "Playback 3/4", 0, 0, 0, 2);
        // This third tap shares its channel with the first, yet the channel may be listed only
        // once.
        auto c = rig::addRingTap(m, "Playback 1/2", 0, 0, 0, 3);
        QCOMPARE(m.activeChannels(), (std::vector<std::string>{"Playback 1/2", "Playback 3/4"}));
        a->peakL = 0.3f;
        c->peakL = 1.5f;
        c->peakR = 0.25f;
        float l, r;
        // The reading covers all taps of the channel: the right value of 25 comes from the second
        // of them. The left peak of 1.5 is capped at 100.
        m.readPeak("Playback 1/2", l, r);
        QCOMPARE(l, 100.f);
        QCOMPARE(r, 25.f);
        // The peaks are cleared by being read, so the meter falls to 0 until a tap reports again.
        m.readPeak("Playback 1/2", l, r);
        QCOMPARE(l, 0.f);
        QVERIFY(m.isAssigned("Playback 3/4"));
        QVERIFY(!m.isAssigned("Playback 5/6"));
    }

    void sampleRateIgnoresNonsenseAndRepeats()
    {
        rig::World w(rig::World::NoDriver);
        rig::LogWatch log;
        TapMixer& m = *w.mixer;
        // A rate of zero or below would break the step calculation, so it is ignored and the
        // default of 48000 stays.
        m.setSampleRate(0);
        m.setSampleRate(-1);
        QCOMPARE(m.sampleRate(), 48000.0);
        m.setSampleRate(44100);
        m.setSampleRate(44100);
        // One line for four calls: neither the refused rates nor the repeated 44100 count as a
        // change.
        QCOMPARE(log.lines().filter("setSampleRate").size(), 1);
        QCOMPARE(m.sampleRate(), 44100.0);
    }
};

TB_TEST_GUILESS_MAIN(TstTapMixer)
#include "tst_tapmixer.moc"
