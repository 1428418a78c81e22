// Every mixer operation of the control object, heard in what the interface
// plays: constant sources on the simulated interface's inputs, captured by
// the level engine, through the real mixer, in lock-step time, compared
// sample by sample.

#include "LogCapture.h"
#include "MixRig.h"
#include "MixerWorld.h"
#include "TestMain.h"

#include <QSignalSpy>

#include <cmath>

using namespace mixrig;

namespace {

// Applies one step of a row: "in 1 gain 50 stream", "in 2 mute 1 chat",
// "app 101 gain 50 chat", "out gain 50 stream", "out mute 1 chat",
// "route chat hp on", "bind 1".
void apply(AudioChannelManage& m, const QString& step)
{
    // The first word picks the setter. The last word names the bus for gain and mute steps;
    // "route" and "bind" do not use it.
    const QStringList w = step.split(' ');
    const bool stream = w.last() == "stream";
    if (w[0] == "in" || w[0] == "app") {
        // Hardware and application channels share the setters and differ in this flag and in their
        // ids: "in 1 gain 50 stream" becomes setInputGain(1, false, 50, true).
        const bool isVirtual = w[0] == "app";
        if (w[2] == "gain")
            m.setInputGain(w[1].toInt(), isVirtual, w[3].toInt(), stream);
        else
            m.setInputMute(w[1].toInt(), isVirtual, w[3] == "1", stream);
    } else if (w[0] == "out") {
        // A master has no channel id, so the value is the third word here, not the fourth.
        if (w[1] == "gain")
            m.setOutputGain(w[2].toInt(), stream);
        else
            m.setOutputMute(w[2] == "1", stream);
    } else if (w[0] == "route") {
        // "route chat hp on" becomes setOutputChannel(false, false, true): the chat bus, to the
        // headphones, switched on.
        m.setOutputChannel(w[1] == "stream", w[2] == "otg", w[3] == "on");
    } else if (w[0] == "bind") {
        m.setStereoBindStatus(w[1] == "1");
    } else {
        // QFAIL returns from this helper only. The row is marked as failed, but the caller goes on
        // with its next step.
        QFAIL(qPrintable("unknown step " + step));
    }
}

} // namespace


// Levels holds four constants: headphones left and right, then OTG left and right. The rig starts
// with the stream bus on the headphones and the chat bus on OTG, so until a route changes, the
// first pair shows the stream mix and the second the chat mix.
class TestMixerMix : public QObject
{
    Q_OBJECT

private slots:
    void setters_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<Levels>("out");
        // Both buses carry every input at full gain: left 0.875, right 0.8125.
        const float L = kIn1 + kIn2 + kOtgL, R = kIn1 + kIn2 + kOtgR;
        QTest::newRow("as configured") << QStringList() << Levels{L, R, L, R};
        // An unbound In 1 feeds both sides equally, so each side of the stream bus loses half of
        // it. The chat bus keeps its own gain.
        QTest::newRow("In 1 stream gain") << QStringList{"in 1 gain 50 stream"}
                                          << Levels{L - kIn1 / 2, R - kIn1 / 2, L, R};
        QTest::newRow("In 1 chat mute") << QStringList{"in 1 mute 1 chat"} << Levels{L, R, L - kIn1, R - kIn1};
        // Gain 20 leaves 0.2 of the input, so 0.8 of it is missing from the sum.
        QTest::newRow("In 2 stream gain") << QStringList{"in 2 gain 20 stream"}
                                          << Levels{L - 0.8f * kIn2, R - 0.8f * kIn2, L, R};
        // Channel 3 is the stereo OTG input, so each side loses 0.6 of its own level.
        QTest::newRow("OTG input chat gain") << QStringList{"in 3 gain 40 chat"}
                                             << Levels{L, R, L - 0.6f * kOtgL, R - 0.6f * kOtgR};
        // The first step lowers the gain to 50, so that the return to full level proves the 150
        // was applied as 100 and not ignored.
        QTest::newRow("gain above 100 counts as 100") << QStringList{"in 1 gain 50 stream", "in 1 gain 150 stream"}
                                                      << Levels{L, R, L, R};
        // The input drops out entirely, as at gain 0; an unclamped -5 would subtract a little of
        // it from the sum.
        QTest::newRow("gain below 0 counts as 0") << QStringList{"in 1 gain -5 stream"}
                                                  << Levels{L - kIn1, R - kIn1, L, R};
        QTest::newRow("mute then unmute") << QStringList{"in 2 mute 1 stream", "in 2 mute 0 stream"}
                                          << Levels{L, R, L, R};
        // Gain 30 set before the mute is back after it: 0.3 of the input is heard and 0.7 is
        // missing.
        QTest::newRow("mute keeps the gain") << QStringList{"in 1 gain 30 chat", "in 1 mute 1 chat", "in 1 mute 0 chat"}
                                             << Levels{L, R, L - 0.7f * kIn1, R - 0.7f * kIn1};
        QTest::newRow("stream master gain") << QStringList{"out gain 50 stream"} << Levels{L / 2, R / 2, L, R};
        QTest::newRow("chat master mute") << QStringList{"out mute 1 chat"} << Levels{L, R, 0, 0};
        // Muting In 1 on chat makes the two buses differ. The headphones then read the chat level
        // alone, so the new route replaces the stream bus there and does not add to it.
        QTest::newRow("chat to the headphones") << QStringList{"in 1 mute 1 chat", "route chat hp on"}
                                                << Levels{L - kIn1, R - kIn1, L - kIn1, R - kIn1};
        // Nothing takes the place of a route switched off: the headphones go silent and OTG keeps
        // the chat bus.
        QTest::newRow("stream off the headphones") << QStringList{"route stream hp off"} << Levels{0, 0, L, R};
        // The same replacement on the OTG side, with In 2 muted on stream to tell the buses apart.
        QTest::newRow("stream to OTG") << QStringList{"in 2 mute 1 stream", "route stream otg on"}
                                       << Levels{L - kIn2, R - kIn2, L - kIn2, R - kIn2};
        // Bound, In 1 is heard on the left only and In 2 on the right only, instead of both inputs
        // on both sides.
        QTest::newRow("In 1 and In 2 bound") << QStringList{"bind 1"}
                                             << Levels{kIn1 + kOtgL, kIn2 + kOtgR, kIn1 + kOtgL, kIn2 + kOtgR};
        // The gain is set for channel 1 but halves both halves of the bound pair, In 2 on the
        // right included.
        QTest::newRow("bound pair gain") << QStringList{"bind 1", "in 1 gain 50 stream"}
                                         << Levels{kIn1 / 2 + kOtgL, kIn2 / 2 + kOtgR, kIn1 + kOtgL, kIn2 + kOtgR};
        QTest::newRow("bound and unbound") << QStringList{"bind 1", "bind 0"} << Levels{L, R, L, R};
        // Application ids start at 101 with "Playback 1/2"; a setter called with 99 changes
        // nothing in the mix.
        QTest::newRow("application id outside the table") << QStringList{"app 99 mute 1 stream"}
                                                          << Levels{L, R, L, R};
    }
    void setters()
    {
        QFETCH(QStringList, steps);
        QFETCH(Levels, out);
        // A new world and rig for each row, so no gain, mute or route carries over from the row
        // before.
        MixerWorld w;
        Rig rig(w);
        for (const QString& step : steps)
            apply(*rig.m, step);
        // compare() returns an empty string on a match, otherwise a text that becomes the failure
        // message.
        const QString diff = compare(rig.record(), out);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // The gain law: the mixer takes gain / 100, clamped to 0..100.
    void gainLaw_data()
    {
        QTest::addColumn<int>("gain");
        QTest::addColumn<float>("factor");
        QTest::newRow("0") << 0 << 0.0f;
        // The law is linear, without a loudness curve: gain 1 is a factor of 0.01, and 37 below is
        // 0.37.
        QTest::newRow("1") << 1 << 0.01f;
        QTest::newRow("37") << 37 << 0.37f;
        QTest::newRow("99") << 99 << 0.99f;
        QTest::newRow("100") << 100 << 1.0f;
        QTest::newRow("101") << 101 << 1.0f;
    }
    void gainLaw()
    {
        QFETCH(int, gain);
        QFETCH(float, factor);
        MixerWorld w;
        Rig rig(w);
        // With channels 2 and 3 muted on stream, the headphones carry In 1 alone, so their level
        // is exactly kIn1 times the factor. The chat bus keeps all inputs at full level and shows
        // that the stream gain does not touch it.
        for (int k = 2; k <= 3; ++k)
            rig.m->setInputMute(k, false, true, true);
        rig.m->setInputGain(1, false, gain, true);
        const QString diff = compare(rig.record(), Levels{kIn1 * factor, kIn1 * factor, kIn1 + kIn2 + kOtgL,
                                                          kIn1 + kIn2 + kOtgR});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // A change takes effect with the next cycle, for every sample of it.
    void changesTakeEffectAtTheNextCycle()
    {
        MixerWorld w;
        Rig rig(w);
        // Empties the capture so that its frame 0 is the first frame played below; the ranges
        // compared later count from there.
        w.hal.clearCapture(rig.iface);
        rig.play(2 * kCycle);
        // Set between two plays, so the change must be heard from the first frame of the next
        // cycle.
        rig.m->setInputMute(1, false, true, true);
        rig.play(2 * kCycle);
        // The second argument picks the bus: this mutes the chat master and leaves the stream.
        rig.m->setOutputMute(true, false);
        rig.play(2 * kCycle);
        const auto data = w.hal.captured(rig.iface);
        const float L = kIn1 + kIn2 + kOtgL, R = kIn1 + kIn2 + kOtgR;
        // The run is checked in three ranges of two cycles each. A change heard one sample early
        // or late puts a wrong value into one of them.
        QString diff = compare(data, Levels{L, R, L, R}, 0, 2 * kCycle);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        diff = compare(data, Levels{L - kIn1, R - kIn1, L, R}, 2 * kCycle, 4 * kCycle);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        diff = compare(data, Levels{L - kIn1, R - kIn1, 0, 0}, 4 * kCycle, 6 * kCycle);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // An application playing a constant level through its channel's tap.
    void applicationChannel()
    {
        MixerWorld w;
        Rig rig(w);
        const ahal::ObjectId process = w.playDc(4321, "0.5", "0.25", "Playback 3/4");
        // An id of 0 means that the application did not start.
        QVERIFY(process);
        // Ids 102 and 103 both reach "Playback 3/4": the gain set through 102 halves its stream
        // level, and the mute set through 103 silences its chat level.
        rig.m->setInputGain(102, true, 50, true);
        rig.m->setInputMute(103, true, true, false);
        // Sixteen cycles, of which the first eight are left out of the comparison below.
        const uint32_t frames = 16 * kCycle;
        auto data = rig.record(frames, false);
        // Once the tap's ring has filled, every sample carries the gain.
        QString diff = compare(data, Levels{0.25f, 0.125f, 0, 0}, frames / 2);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));

        // The mutes change places. Chat now carries the full 0.5 and 0.25, since the gain of 50
        // was set for stream only.
        rig.m->setInputMute(102, true, true, true);
        rig.m->setInputMute(103, true, false, false);
        rig.m->setInputGain(105, true, 10, false);  // another channel: no effect here
        data = rig.record(frames, false);
        // Just one cycle is skipped this time, where the first comparison skipped eight.
        diff = compare(data, Levels{0, 0, 0.5f, 0.25f}, kCycle);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // The sound pad's gains and mutes, alone on the buses.
    void soundPad()
    {
        MixerWorld w;
        Rig rig(w);
        // Interleaved stereo: 48000 frames of two samples, 0.5 on the left and 0.25 on the right.
        // The load below is given the frame count, half the size of this vector.
        std::vector<float> clip(2 * 48000);
        for (size_t i = 0; i < clip.size(); i += 2) {
            clip[i] = 0.5f;
            clip[i + 1] = 0.25f;
        }
        w.mixer->soundPadLoad(1, clip.data(), 48000);
        w.mixer->soundPadPlay(1, true, true);
        // Volume 40 gives 0.4 * 0.5 = 0.2 and 0.4 * 0.25 = 0.1 on stream; 80 gives 0.4 and 0.2 on
        // chat.
        rig.m->onSoundpadStreamVolumeChanged(40);
        rig.m->onSoundpadChatVolumeChanged(80);
        QString diff = compare(rig.record(4 * kCycle, false), Levels{0.2f, 0.1f, 0.4f, 0.2f});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        rig.m->onSoundpadChatMuteStatusChanged(true);
        diff = compare(rig.record(4 * kCycle, false), Levels{0.2f, 0.1f, 0, 0});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        rig.m->onSoundpadChatMuteStatusChanged(false);
        rig.m->onSoundpadStreamMuteStatusChanged(true);
        diff = compare(rig.record(4 * kCycle, false), Levels{0, 0, 0.4f, 0.2f});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // Both single mutes are off before the common one is set, so the silence that follows can
        // only come from the common mute.
        rig.m->onSoundpadStreamMuteStatusChanged(false);
        rig.m->onSoundpadAllMuteStatusChanged(true);
        diff = compare(rig.record(4 * kCycle, false), Levels{0, 0, 0, 0});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // Releasing the common mute must bring back both volumes, 40 and 80, without setting them
        // again.
        rig.m->onSoundpadAllMuteStatusChanged(false);
        diff = compare(rig.record(4 * kCycle, false), Levels{0.2f, 0.1f, 0.4f, 0.2f});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // DAW mode takes every route and both buses; leaving it puts them back.
    void dawModeAndBack()
    {
        MixerWorld w;
        Rig rig(w);
        // Set before DAW mode so that there is a master mute to find again afterwards.
        rig.m->setOutputMute(true, true);
        rig.m->clearRouteForDawMode();
        QVERIFY(w.mixer->isDawMode());
        // The inputs are playing during this recording, yet neither output may carry them.
        QString diff = compare(rig.record(), Levels{0, 0, 0, 0});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // The routes come back from the configuration (stream on the
        // headphones), the master mutes from before.
        w.config.setHeadphoneStatus(1);
        w.config.setOtgStatus(2);
        // This call both leaves DAW mode and applies the stored routes, so the two statuses must
        // be set before it.
        rig.m->reparseCachedDevicesJson();
        QVERIFY(!w.mixer->isDawMode());
        QVERIFY(w.mixer->isMasterMuteStream());
        const float L = kIn1 + kIn2 + kOtgL, R = kIn1 + kIn2 + kOtgR;
        // The stream bus is back on the headphones but silent because its master is still muted;
        // the chat bus is heard in full on OTG.
        diff = compare(rig.record(), Levels{0, 0, L, R});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // Going through DAW mode must not overwrite the stored routes.
        QCOMPARE(w.config.headphoneStatus(), 1);
        QCOMPARE(w.config.otgStatus(), 2);
    }

    // Routes come from the configuration in the normal mode only.
    void storedRoutesAtConfiguration_data()
    {
        // Mode 0 is the normal mode and 1 the DAW mode. A status of 1 puts the stream bus on that
        // output, 2 the chat bus, and 0 none.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("headphone");
        QTest::addColumn<int>("otg");
        QTest::addColumn<QStringList>("routes");
        QTest::newRow("chat on hp, none on OTG") << 0 << 2 << 0 << QStringList{"chat hp"};
        QTest::newRow("stream on both") << 0 << 1 << 1 << QStringList{"stream hp", "stream otg"};
        // Status 7 leaves the headphones without a bus and does not disturb the valid OTG status.
        QTest::newRow("unknown status") << 0 << 7 << 2 << QStringList{"chat otg"};
        // Both stored statuses ask for the stream bus, but nothing may be heard: in this mode they
        // are not applied.
        QTest::newRow("DAW mode keeps the mixer's") << 1 << 1 << 1 << QStringList();
    }
    void storedRoutesAtConfiguration()
    {
        QFETCH(int, mode);
        QFETCH(int, headphone);
        QFETCH(int, otg);
        QFETCH(QStringList, routes);
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        // The stored statuses come with the device's file.
        w.config.setHeadphoneStatus(headphone);
        w.config.setOtgStatus(otg);
        w.config.setAudioMode(mode);
        // Must come before start(), which configures the plugged device from the file saved under
        // its label.
        QVERIFY(w.config.saveConfig("KT40 Live"));
        AudioChannelManage& m = w.start();
        QCOMPARE(m.currentDevice(), QString("KT40 Live"));
        const ahal::ObjectId iface = w.world->audioDevice("kt40-live-r2");
        QTRY_VERIFY(w.mixerPlays(iface));
        w.hal.enableCapture(iface, 48000);
        // The stream bus carries In 1 only, the chat bus In 2 only.
        m.setInputMute(2, false, true, true);
        // Each bus now has a level of its own, so the level heard on an output tells which bus is
        // routed there: kIn1 for stream, kIn2 for chat.
        m.setInputMute(1, false, true, false);
        feedInputs(w, iface, {kIn1, kIn2, 0, 0});
        // Drops what was captured before the inputs were fed.
        w.hal.clearCapture(iface);
        w.hal.advanceFrames(2048, 48000);
        const auto data = w.hal.captured(iface);
        // The first row, "chat hp" alone, gives kIn2 on the headphones and 0 on OTG.
        const float hp = routes.contains("stream hp") ? kIn1 : routes.contains("chat hp") ? kIn2 : 0;
        const float og = routes.contains("stream otg") ? kIn1 : routes.contains("chat otg") ? kIn2 : 0;
        const QString diff = compare(data, Levels{hp, hp, og, og});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // A gain set before the interface is unplugged is there after the replug,
    // in the configuration and in the mix.
    void gainSurvivesAReplug()
    {
        MixerWorld w;
        Rig rig(w);
        // Read, change and write back, so the channel's other settings stay as they are.
        AudioChannelInfo in1 = w.config.channel("In 1");
        in1.streamGain = 50;
        w.config.setChannel("In 1", in1);
        rig.m->setInputGain(1, false, 50, true);
        // The routes as the output model keeps them: stream on the
        // headphones, chat on the OTG output.
        w.config.setHeadphoneStatus(1);
        // Set before the unplug, because losing the last interface writes the file that the replug
        // loads.
        w.config.setOtgStatus(2);
        QVERIFY(w.world->unplug("kt40-live-r2"));
        w.settle();
        QCOMPARE(rig.m->currentDevice(), QString());
        QVERIFY(w.plug("kt40-live-r2"));
        w.settle();
        QCOMPARE(rig.m->currentDevice(), QString("KT40 Live"));
        QCOMPARE(w.config.channel("In 1").streamGain, 50);
        // The replugged interface has a new id. The rig must be pointed at it and capture enabled
        // again, or the recording would look at the old device.
        rig.iface = w.world->audioDevice("kt40-live-r2");
        QTRY_VERIFY(w.mixerPlays(rig.iface));
        w.hal.enableCapture(rig.iface, 48000);
        const float L = kIn1 + kIn2 + kOtgL, R = kIn1 + kIn2 + kOtgR;
        const QString diff = compare(rig.record(), Levels{L - kIn1 / 2, R - kIn1 / 2, L, R});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // A device configured unbound after one that was bound hears In 1 and
    // In 2 apart, as its hardware list shows them.
    void bindFollowsTheConfiguredDevice()
    {
        MixerWorld w;
        Rig rig(w);
        // Binds the pair while the Live is connected; this is the state that must not reach the
        // next device.
        rig.m->setStereoBindStatus(true);
        w.config.setHeadphoneStatus(1);
        w.config.setOtgStatus(2);
        QVERIFY(w.world->unplug("kt40-live-r2"));
        w.settle();
        // The Lite's own file: no bind, the same routes.
        w.config.setAsioInfoMap({});
        // Saved while no interface is connected: the Live's file was already written at the
        // unplug, so clearing the map does not change it.
        QVERIFY(w.config.saveConfig("KT40 Lite"));
        QVERIFY(w.plug("kt40-lite-r2"));
        w.settle();
        QCOMPARE(rig.m->currentDevice(), QString("KT40 Lite"));
        QCOMPARE(channelNames(rig.m->getHardwareChannelList()), (QStringList{"In 1", "In 2", "OTG Input 1/2"}));
        rig.iface = w.world->audioDevice("kt40-lite-r2");
        QTRY_VERIFY(w.mixerPlays(rig.iface));
        w.hal.enableCapture(rig.iface, 48000);
        const float L = kIn1 + kIn2 + kOtgL, R = kIn1 + kIn2 + kOtgR;
        // With the bind left on, the headphones would read kIn1 + kOtgL and kIn2 + kOtgR instead.
        const QString diff = compare(rig.record(), Levels{L, R, L, R});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void settersLogWhatTheyDo()
    {
        MixerWorld w;
        Rig rig(w);
        // Created after the rig, so the lines logged while it starts up are not among those
        // compared.
        LogCapture log;
        // The log shows the gain as it was passed, 150, not the 100 that the mixer uses.
        rig.m->setInputGain(3, false, 150, true);
        rig.m->setInputGain(101, true, 80, false);
        // An id outside the table is still logged, with an empty channel name.
        rig.m->setInputMute(99, true, true, true);
        rig.m->setOutputGain(70, false);
        rig.m->setOutputMute(true, true);
        rig.m->setOutputChannel(false, true, false);
        // The filter drops the lines of other components. What remains must match exactly: one
        // line for each call, in call order.
        QCOMPARE(log.lines().filter("[AudioChannelManage]"),
                 (QStringList{"[AudioChannelManage] setInputGain hardware ch=3 gain=150 stream=1",
                              "[AudioChannelManage] setInputGain virtual 'Playback 1/2' gain=80 stream=0",
                              "[AudioChannelManage] setInputMute virtual '' mute=1 stream=1",
                              "[AudioChannelManage] setOutputGain chat gain=70",
                              "[AudioChannelManage] setOutputMute stream mute=1",
                              "[AudioChannelManage] setOutputChannel: chat -> OTG = OFF"}));
    }
};

TB_TEST_GUILESS_MAIN(TestMixerMix)
#include "tst_mixermix.moc"
