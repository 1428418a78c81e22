// The meter poll over scripted mixer peaks: the hold and its decay at the
// nominal 30 ms period, the order of what a poll reports, and application
// channels coming and going.

#include "TestMain.h"

#include "level/MeterPoll.h"

#include <QTest>

#include <cmath>
#include <map>

namespace {

// Peaks as a mixer would hand them out: each read takes them.
class ScriptedSource : public MeterPoll::Source
{
public:
    // A poll reports the active channels in the order of this list, which the tests rely on.
    std::vector<std::string> channels;
    // Left and right peak by channel name. Looking up a name without an entry creates one at 0, 0,
    // so an unset channel reads as silence.
    std::map<std::string, std::pair<float, float>> peaks;
    // Stream left, stream right, chat left, chat right.
    float output[4] = {0, 0, 0, 0};
    float pad[2] = {0, 0};

    std::vector<std::string> activeChannels() override { return channels; }
    void readPeak(const std::string& channel, float& left, float& right) override
    {
        left = peaks[channel].first;
        right = peaks[channel].second;
        // A test must set the peak again before each poll to model a steady signal; a poll without
        // that sees silence.
        peaks[channel] = {0, 0};
    }
    void readOutputPeak(float& sl, float& sr, float& cl, float& cr) override
    {
        sl = output[0];
        sr = output[1];
        cl = output[2];
        cr = output[3];
        output[0] = output[1] = output[2] = output[3] = 0;
    }
    void readSoundPadPeak(float& left, float& right) override
    {
        left = pad[0];
        right = pad[1];
        pad[0] = pad[1] = 0;
    }
};

// Two decimals keep rounding noise out of the comparison: 76.09835 becomes "76.10".
QStringList text(const QList<MeterPoll::Level>& levels)
{
    QStringList out;
    for (const auto& level : levels)
        out << QString("%1 %2 %3").arg(level.channel).arg(level.left, 0, 'f', 2).arg(level.right, 0, 'f', 2);
    return out;
}

} // namespace

class TestMeterPoll : public QObject
{
    Q_OBJECT

private slots:
    void smoothing_data()
    {
        QTest::addColumn<double>("held");
        QTest::addColumn<double>("peak");
        QTest::addColumn<double>("result");
        QTest::newRow("rises at once") << 10.0 << 80.0 << 80.0;
        QTest::newRow("equal peak holds") << 80.0 << 80.0 << 80.0;
        // One poll multiplies the held level by exp(-0.05), about 0.951229: 60 becomes 57.07377.
        // That is still above the new peak of 50, so the decayed value wins.
        QTest::newRow("lower peak: decay, not the peak") << 60.0 << 50.0 << 57.07377;
        QTest::newRow("silence decays") << 80.0 << 0.0 << 76.09835;
        QTest::newRow("just above the floor") << 0.06 << 0.0 << 0.05707;
        // 0.052 * 0.951229 = 0.04946 is under the floor of 0.05 and becomes 0, while 0.06 in the
        // row above ends at 0.05707 and stays.
        QTest::newRow("decays below the floor") << 0.052 << 0.0 << 0.0;
        // The floor applies to a rising level too, not just to a decaying one.
        QTest::newRow("a new peak below the floor") << 0.0 << 0.03 << 0.0;
    }
    void smoothing()
    {
        QFETCH(double, held);
        QFETCH(double, peak);
        QFETCH(double, result);
        // smooth() updates both levels in place. The right side is given silence, and only the
        // left is checked.
        double left = held, right = held;
        MeterPoll::smooth(left, right, peak, 0.0);
        QVERIFY2(std::fabs(left - result) < 1e-5, qPrintable(QString::number(left, 'f', 6)));
    }

    void constantThenSilentChannel()
    {
        MeterPoll poll;
        ScriptedSource source;
        source.channels = {"Playback 1/2"};
        // A constant peak reads the same on every poll.
        for (int i = 0; i < 3; ++i) {
            source.peaks["Playback 1/2"] = {80, 40};
            QCOMPARE(text(poll.poll(source).applications), QStringList{"Playback 1/2 80.00 40.00"});
        }
        // No new peak was set, so both sides decay from the held level: 80 * 0.951229 = 76.10 and
        // 40 * 0.951229 = 38.05.
        QCOMPARE(text(poll.poll(source).applications), QStringList{"Playback 1/2 76.10 38.05"});
        QCOMPARE(text(poll.poll(source).applications), QStringList{"Playback 1/2 72.39 36.19"});
        // This only gets the loop started. The count begins at 2 for the two silent polls above.
        double left = 72.39;
        int polls = 2;
        while (left > 0) {
            // The channel is still active, so it stays in the list and first() is valid even at
            // level 0.
            left = poll.poll(source).applications.first().left;
            ++polls;
            // Ends the test if the level never reaches 0, instead of looping forever.
            QVERIFY(polls < 200);
        }
        // 80 * 0.9512^n < 0.05 from n = 148 on.
        QCOMPARE(polls, 148);
    }

    // A channel's level lives only while applications are routed to it.
    void unroutedChannelReadsZeroOnce()
    {
        MeterPoll poll;
        ScriptedSource source;
        source.channels = {"Playback 1/2", "Playback 3/4"};
        source.peaks["Playback 1/2"] = {20, 20};
        source.peaks["Playback 3/4"] = {50, 60};
        QCOMPARE(text(poll.poll(source).applications),
                 (QStringList{"Playback 1/2 20.00 20.00", "Playback 3/4 50.00 60.00"}));
        // The dropped channel does not decay: the next poll lists it once at 0, after the active
        // ones, and the poll after that leaves it out.
        source.channels = {"Playback 1/2"};
        QCOMPARE(text(poll.poll(source).applications),
                 (QStringList{"Playback 1/2 19.02 19.02", "Playback 3/4 0.00 0.00"}));
        QCOMPARE(text(poll.poll(source).applications), QStringList{"Playback 1/2 18.10 18.10"});
        // Routed again: it starts from nothing.
        source.channels = {"Playback 3/4", "Playback 1/2"};
        // Had the old left level of 50 been kept, it would have decayed to about 43 by now and
        // hidden this peak of 10.
        source.peaks["Playback 3/4"] = {10, 0};
        QCOMPARE(text(poll.poll(source).applications),
                 (QStringList{"Playback 3/4 10.00 0.00", "Playback 1/2 17.21 17.21"}));
    }

    void outputsAndSoundPad()
    {
        MeterPoll poll;
        ScriptedSource source;
        // With no channels active, the two outputs are still reported, at 0.
        MeterPoll::Reading reading = poll.poll(source);
        QVERIFY(reading.applications.isEmpty());
        QCOMPARE(text({reading.stream, reading.chat}), (QStringList{"Stream Input 0.00 0.00", "Chat Input 0.00 0.00"}));
        QCOMPARE(reading.soundPadLeft, 0.0);

        // Four different values, so that a swapped side or bus would show.
        source.output[0] = 90;
        source.output[1] = 45;
        source.output[2] = 30;
        source.output[3] = 100;
        source.pad[0] = 12;
        source.pad[1] = 24;
        reading = poll.poll(source);
        QCOMPARE(text({reading.stream, reading.chat}),
                 (QStringList{"Stream Input 90.00 45.00", "Chat Input 30.00 100.00"}));
        QCOMPARE(reading.soundPadLeft, 12.0);
        QCOMPARE(reading.soundPadRight, 24.0);
        reading = poll.poll(source);
        QCOMPARE(text({reading.stream}), QStringList{"Stream Input 85.61 42.81"});
        // Compared unrounded, which pins the decay factor to exp(-0.05) and shows that the sound
        // pad shares it.
        QVERIFY(std::fabs(reading.soundPadRight - 24 * std::exp(-0.05)) < 1e-9);
    }
};

TB_TEST_GUILESS_MAIN(TestMeterPoll)
#include "tst_meterpoll.moc"
