// The channel models over the real control object, mixer and simulated
// interface: what they show, what the mixer hears after each strip action
// (sample by sample, or by the setter calls it logs), and how a new delivery
// of a list changes rows in place.

#include "ChannelListModel.h"
#include "LogCapture.h"
#include "MixRig.h"
#include "MixerWorld.h"
#include "TestMain.h"

#include "channels/ChannelRowRules.h"
#include "channels/ChannelSets.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace mixrig;

namespace {

using Role = ChannelListModel::AudioChannelType;

// The three models of the program, each watched by a model tester, bound to
// the world's control object.
struct Models {
    // Binding comes after construction because the connect calls need a finished model and a
    // control object in w.manager, so a test runs w.start() or builds a Rig before this. Tests
    // that do so with an interface plugged in find the rows filled as soon as the constructor
    // returns.
    explicit Models(MixerWorld& w, bool bind = true)
        : hardware(&w.config)
        , virtualChannels(&w.config)
        , output(&w.config)
    {
        if (!bind)
            return;
        hardware.connectHardwareChannelsUpdated(w.manager.get());
        virtualChannels.connectVirtualChannelsUpdated(w.manager.get());
        output.connectOutputChannelsUpdated(w.manager.get());
    }
    // The models stand before the testers because members are built in declaration order and
    // destroyed in reverse: a tester takes the address of its model and has to go first.
    ChannelListModel hardware;
    ChannelListModel virtualChannels;
    ChannelListModel output;
    // In QtTest mode a broken model contract, such as a row change without its begin and end
    // signals, is reported as a failure of the running test.
    QAbstractItemModelTester hardwareTester{&hardware, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QAbstractItemModelTester virtualTester{&virtualChannels, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QAbstractItemModelTester outputTester{&output, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

// Names in row order, hidden strips included, since hiding changes count() but not rowCount().
QStringList names(const ChannelListModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), Role::ChannelNameRole).toString();
    return out;
}

// Looks a row up by its name and reads one role from the first match. An unknown name gives an
// invalid QVariant, which converts to 0, 0.0 or false, so a comparison with such a value does not
// by itself prove that the row exists.
QVariant value(const ChannelListModel& model, const QString& name, Role role)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.data(model.index(row), Role::ChannelNameRole).toString() == name)
            return model.data(model.index(row), role);
    }
    return QVariant();
}

// The mixer setter lines the control object logged, in order.
QStringList mixerCalls(const LogCapture& log)
{
    // Keeps the lines that hold the control object's prefix followed by "set" and cuts off what
    // stands before the setter name, so the results can be compared directly with the text that
    // hw() builds. Other log lines are dropped, which lets tests compare whole call sequences for
    // equality.
    QStringList out;
    for (const QString& line : log.lines()) {
        const int at = line.indexOf(QLatin1String("[AudioChannelManage] set"));
        if (at >= 0)
            out << line.mid(at + int(strlen("[AudioChannelManage] ")));
    }
    return out;
}

// Builds the text of one setter line as mixerCalls() returns it. hw("setInputGain", 1, 70, true)
// gives "setInputGain hardware ch=1 gain=70 stream=1"; for another setter name the value is
// labelled "mute". In the last field 1 is the stream bus and 0 the chat bus.
QString hw(const char* what, int ch, int value, bool stream)
{
    return QStringLiteral("%1 hardware ch=%2 %3=%4 stream=%5")
        .arg(QLatin1String(what))
        .arg(ch)
        .arg(QLatin1String(qstrcmp(what, "setInputGain") == 0 ? "gain" : "mute"))
        .arg(value)
        .arg(int(stream));
}

// Reads the device's configuration from disk instead of from the ConfigManager in memory, which is
// how tests tell a saved value from a merely stored one. A file that cannot be opened or parsed
// gives an empty object, so callers check for emptiness or pass a default that differs from the
// expected value.
QJsonObject savedDeviceFile(const MixerWorld& w)
{
    QFile file(w.config.configPath(QStringLiteral("KT40 Live")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A minimal input channel; fields not set here keep their defaults. A mono input passes -1 as its
// right id, as "In 1" does with 1 and -1.
AudioChannelInfo channel(const QString& name, int left, int right)
{
    AudioChannelInfo info;
    info.channelName = name;
    info.leftChannelId = left;
    info.rightChannelId = right;
    info.isInput = true;
    return info;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it from the slot of the same name ending in
// _data, if there is one. Model tests declare the world first, then the rig, then the models, so
// that at the end of the scope the models go before the objects they are bound to. A LogCapture or
// signal spy is declared just before the step under test, which keeps the initial load out of its
// counts.
class TestChannelListModel : public QObject
{
    Q_OBJECT

private slots:
    void rulesPickTheEffectsReturn_data()
    {
        // The expected value is the whole name of the effects return; an empty string means that
        // the channel has none. The lookup is exact, so "in 1" finds nothing although "In 1" does.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("fx");
        QTest::newRow("In 1") << "In 1" << "Fx 3";
        QTest::newRow("In 2") << "In 2" << "Fx 4";
        QTest::newRow("In 1/2") << "In 1/2" << "Fx 3/4";
        QTest::newRow("OTG") << "OTG Input 1/2" << "Fx 5/6";
        QTest::newRow("application") << "Playback 1/2" << "";
        QTest::newRow("case matters") << "in 1" << "";
    }
    void rulesPickTheEffectsReturn()
    {
        QFETCH(QString, input);
        QFETCH(QString, fx);
        QCOMPARE(ChannelRowRules::fxChannelFor(input), fx);
    }

    // The saved channel wins except for what only the device knows.
    void mergeKeepsTheDeviceIds()
    {
        // The two sides disagree on purpose in each field that is checked, so the result shows
        // where it came from: ids 1 and 2 against 7 and 8, bound against unbound, hidden against
        // visible. Visibility follows the delivered channel here, even though the saved one says
        // true.
        AudioChannelInfo delivered = channel("In 1/2", 1, 2);
        delivered.isBind = true;
        AudioChannelInfo saved = channel("In 1/2", 7, 8);
        saved.streamGain = 30;
        saved.leftAliasName = "Mic";
        saved.isVisible = true;
        saved.vstPlugsList = {"/p/a.vst|A"};
        delivered.isVisible = false;
        const AudioChannelInfo merged = ChannelRowRules::mergeWithSaved(delivered, saved);
        QCOMPARE(merged.leftChannelId, 1);
        QCOMPARE(merged.rightChannelId, 2);
        QVERIFY(merged.isBind);
        QCOMPARE(merged.streamGain, 30);
        QCOMPARE(merged.leftAliasName, QString("Mic"));
        QCOMPARE(merged.vstPlugsList, saved.vstPlugsList);
        QVERIFY(!merged.isVisible);
    }

    void loadShowsTheInterface()
    {
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        // Started after the interface is plugged in and before the models exist, so the rows
        // checked below come from binding to a control object that already has its lists.
        w.start();
        Models models(w);
        QCOMPARE(names(models.hardware), QStringList({"In 1", "In 2", "OTG Input 1/2"}));
        QCOMPARE(names(models.virtualChannels), QStringList({"Playback 1/2", "Playback 3/4", "Playback 5/6"}));
        QCOMPARE(names(models.output), QStringList({"Stream Input", "Chat Input"}));
        QVERIFY(models.hardware.isInit());
        QCOMPARE(models.hardware.count(), 3);
        QCOMPARE(value(models.hardware, "In 1", Role::LeftAliasNameRole).toString(), QString("In1"));
        // "In 1" is mono, and -1 marks the side that has no channel.
        QCOMPARE(value(models.hardware, "In 1", Role::RightChannelIdRole).toInt(), -1);
        QCOMPARE(value(models.virtualChannels, "Playback 3/4", Role::LeftChannelIdRole).toInt(), 102);
        QCOMPARE(value(models.virtualChannels, "Playback 3/4", Role::IsVirtualRole).toBool(), true);
        const QHash<int, QByteArray> roles = models.hardware.roleNames();
        // Role ids start right above Qt::UserRole (256) and run without gaps: 257 to 276 are the
        // 20 roles counted below. A role inserted in the middle would move the ids after it.
        QCOMPARE(roles.value(257), QByteArray("channelName"));
        QCOMPARE(roles.value(276), QByteArray("rightLevel"));
        QCOMPARE(roles.size(), 20);
        // 300 lies beyond the last role, 276, and has to give an invalid value, not that of some
        // neighbouring role.
        QVERIFY(!models.hardware.data(models.hardware.index(0), 300).isValid());
    }

    // A strip hidden before the program starts comes back hidden, and the
    // mixer leaves it out of both buses although its own mutes are off.
    void hiddenChannelIsMutedOnBothBuses()
    {
        MixerWorld w;
        {
            // The inner block ends the first run: its models and rig are gone before w.start()
            // makes the next control object. What carries over is the world, with its mixer and
            // its configuration.
            Rig first(w);
            Models models(w);
            models.hardware.updateVisibleState("In 2", false);
            QCOMPARE(models.hardware.count(), 2);
        }
        // A second run: a new control object loads the saved configuration
        // into a mixer that hears In 2 again.
        w.mixer->setHardwareInputMute(2, false, true);
        // Both mutes of channel 2 are cleared by hand, because the mixer outlives the first run
        // and could still hold them. Silence measured later then has to come from the new load.
        w.mixer->setHardwareInputMute(2, false, false);
        // Capturing begins before the start, as the mutes for the hidden strip may be sent at any
        // point from here until the models are bound.
        LogCapture log;
        AudioChannelManage& m = w.start();
        // The arguments are stream bus, OTG output and on: stream goes to the headphones here and
        // chat to the OTG output on the next line. This lets the recording below hear each bus
        // separately.
        m.setOutputChannel(true, false, true);
        m.setOutputChannel(false, true, true);
        Models models(w);
        // rowCount() counts the hidden row as well, count() leaves it out: 3 against 2.
        QCOMPARE(models.hardware.rowCount(), 3);
        QCOMPARE(models.hardware.count(), 2);
        QCOMPARE(value(models.hardware, "In 2", Role::IsVisibleRole).toBool(), false);
        QCOMPARE(value(models.hardware, "In 2", Role::StreamMuteRole).toBool(), false);
        QCOMPARE(value(models.hardware, "In 2", Role::ChatMuteRole).toBool(), false);
        const QStringList calls = mixerCalls(log);
        QVERIFY(calls.contains(hw("setInputMute", 2, 1, true)));
        QVERIFY(calls.contains(hw("setInputMute", 2, 1, false)));
        // The index is that of the last visible row, not the number of visible rows less one. With
        // row 1 hidden and "OTG Input 1/2" visible in row 2, it is 2.
        QCOMPARE(models.hardware.getVisibleEndIndex(), 2);

        // Attach is used because w.start() has already run and the models are bound to that
        // control object.
        Rig rig{w, Rig::Attach};
        // Levels lists the headphones left and right, then the OTG output left and right. "In 1"
        // is mono and adds the same amount to both sides, the OTG input adds a separate amount to
        // each, and "In 2" is absent from both sums.
        const float L = kIn1 + kOtgL, R = kIn1 + kOtgR;
        QString diff = compare(rig.record(), Levels{L, R, L, R});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));

        // Shown again, it is heard on both buses; its stored mutes still count.
        models.hardware.updateInputMuteState("In 2", true, true);
        // The stream mute set while the strip is hidden makes no audible difference yet; the model
        // just stores it.
        diff = compare(rig.record(), Levels{L, R, L, R});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        models.hardware.updateVisibleState("In 2", true);
        // "In 2" returns on the chat pair alone, hence L + kIn2 and R + kIn2 in the last two
        // places. The headphones stay at L and R, because the stream mute stored while the strip
        // was hidden now takes effect.
        diff = compare(rig.record(), Levels{L, R, L + kIn2, R + kIn2});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // Hiding and showing: what the views re-read.
    void visibilitySignals()
    {
        MixerWorld w;
        Rig rig(w);
        Models models(w);
        // One hide has to raise each of these four signals exactly once; a second emission would
        // make the views do the same work again.
        QSignalSpy count(&models.hardware, &ChannelListModel::countChanged);
        QSignalSpy revision(&models.hardware, &ChannelListModel::visibleRevisionChanged);
        QSignalSpy finished(&models.hardware, &ChannelListModel::finishedUpdate);
        QSignalSpy changed(&models.hardware, &QAbstractItemModel::dataChanged);
        models.hardware.updateVisibleState("OTG Input 1/2", false);
        QCOMPARE(models.hardware.count(), 2);
        // The hidden row is the last one here, so the end index drops from 2 to 1, the row of "In
        // 2".
        QCOMPARE(models.hardware.getVisibleEndIndex(), 1);
        QCOMPARE(models.hardware.visibleRevision(), 1);
        QCOMPARE(count.count(), 1);
        QCOMPARE(revision.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(changed.count(), 1);
        // Argument 2 of dataChanged is the role list. Naming the single role that changed spares
        // the views from reading the others again.
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{Role::IsVisibleRole});
        // Saved at once: the file already holds it.
        const QJsonObject otg = savedDeviceFile(w).value("channels").toObject().value("OTG Input 1/2").toObject();
        QVERIFY2(!otg.isEmpty(), "no saved channel");
        // The default true makes a missing key fail the check; with the usual default of false, an
        // absent "isVisible" would look like a saved false.
        QCOMPARE(otg.value("isVisible").toBool(true), false);
        // The same value again changes nothing.
        models.hardware.updateVisibleState("OTG Input 1/2", false);
        QCOMPARE(count.count(), 1);
        // Nothing visible: 0.
        models.hardware.updateVisibleState("In 1", false);
        models.hardware.updateVisibleState("In 2", false);
        QCOMPARE(models.hardware.count(), 0);
        // 0 is also the index of the first row, so a caller has to look at count() to tell
        // "nothing visible" from "only row 0 visible".
        QCOMPARE(models.hardware.getVisibleEndIndex(), 0);
    }

    // "In 1" carries plug-ins and its list arrives before the effects
    // returns: the load sends only its mutes, the effects-return list then
    // routes it through "Fx 3", and from then on "Fx 3" drives its meter.
    void effectsReturnReplayAndLevels()
    {
        MixerWorld w;
        AudioChannelManage& m = w.start();
        // No interface is plugged in, so the lists do not come from a device. The test delivers
        // them itself and thereby controls which arrives first.
        QVERIFY(m.currentDevice().isEmpty());
        AudioChannelInfo in1 = channel("In 1", 1, -1);
        in1.streamGain = 70;
        in1.chatGain = 60;
        in1.chatMute = true;
        in1.vstPlugsList = {"/plugins/gain.vst3|Gain"};
        // Stored before the delivery, because a delivered channel is merged with its saved record
        // when the list arrives; that is how the row gets its plug-ins, gains and mutes.
        w.config.setChannel("In 1", in1);
        Models models(w);

        LogCapture log;
        models.hardware.initChannelList(ChannelSets::hardwareInputs(4));
        QStringList calls = mixerCalls(log);
        // Raw mutes only for "In 1"; the rows without plug-ins get everything.
        QVERIFY(calls.contains(hw("setInputMute", 1, 0, true)));
        // The two mutes are the stored ones: stream 0, which is the default, and chat 1 from
        // in1.chatMute. The gain of 70 is held back, while "In 2" gets its default gain of 100.
        QVERIFY(calls.contains(hw("setInputMute", 1, 1, false)));
        QVERIFY(!calls.contains(hw("setInputGain", 1, 70, true)));
        QVERIFY(calls.contains(hw("setInputGain", 2, 100, true)));
        QVERIFY(log.contains("fx channel unavailable"));

        log.clear();
        models.hardware.onFxChannelsUpdated(ChannelSets::effectsReturns());
        calls = mixerCalls(log);
        // The order counts. Both buses are muted first, then the gains 70 and 60 are set, and the
        // stored mutes (stream 0, chat 1) come last, so the stream side is not opened before its
        // gain is in place.
        const QStringList replay{hw("setInputMute", 1, 1, true),  hw("setInputMute", 1, 1, false),
                                 hw("setInputGain", 1, 70, true), hw("setInputGain", 1, 60, false),
                                 hw("setInputMute", 1, 0, true),  hw("setInputMute", 1, 1, false)};
        QCOMPARE(calls, replay);
        // Delivered again: nothing is replayed twice.
        log.clear();
        models.hardware.onFxChannelsUpdated(ChannelSets::effectsReturns());
        QVERIFY(mixerCalls(log).isEmpty());

        QSignalSpy changed(&models.hardware, &QAbstractItemModel::dataChanged);
        // "In 1" is now routed through "Fx 3", so a level reported under its own name must not
        // move its meter; otherwise two sources would fight over one row.
        emit m.hardwareLevelUpdated("In 1", 80, 0);
        QCOMPARE(changed.count(), 0);
        emit m.fxLevelUpdated("Fx 3", 40, 40);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>({Role::LeftLevelRole, Role::RightLevelRole}));
        QCOMPARE(value(models.hardware, "In 1", Role::LeftLevelRole).toDouble(), 40.0);
        // An input without plug-ins keeps its own levels.
        emit m.hardwareLevelUpdated("In 2", 25, 0);
        QCOMPARE(value(models.hardware, "In 2", Role::LeftLevelRole).toDouble(), 25.0);
        // "Fx 4" is the effects return that belongs to "In 2", but "In 2" has no plug-ins, so the
        // 90 is ignored and its own 25 stays.
        emit m.fxLevelUpdated("Fx 4", 90, 90);
        QCOMPARE(value(models.hardware, "In 2", Role::LeftLevelRole).toDouble(), 25.0);

        // Gains and mutes of "In 1" go to its effects return; the mute is
        // also kept on the effects return's own record.
        log.clear();
        models.hardware.updateStreamVolume("In 1", 33);
        models.hardware.updateInputMuteState("In 1", true, true);
        // Equality, not contains(): one call for the gain and one for the mute, with nothing sent
        // a second time for the raw input.
        QCOMPARE(mixerCalls(log), QStringList({hw("setInputGain", 1, 33, true), hw("setInputMute", 1, 1, true)}));
        QVERIFY(log.contains("updateStreamVolume VST path: 'In 1' fxName='Fx 3' fxIndex=1 val=33 lch=1 rch=-1"));
        QCOMPARE(w.config.channel("Fx 3").streamMute, true);
        // Plug-ins removed: the raw input gets its mutes back, the effects
        // return is reset.
        log.clear();
        models.hardware.onChannelVstStateChanged("In 1", false);
        // The first two calls carry the stored mutes of "In 1": stream was muted a few lines above
        // and chat was muted from the start, so both are 1. The other four are the reset, with
        // gains of 100 and mutes of 0. The 33 set before is not sent again.
        QCOMPARE(mixerCalls(log),
                 QStringList({hw("setInputMute", 1, 1, true), hw("setInputMute", 1, 1, false),
                              hw("setInputGain", 1, 100, true), hw("setInputGain", 1, 100, false),
                              hw("setInputMute", 1, 0, true), hw("setInputMute", 1, 0, false)}));
        // With the plug-ins gone, the row listens to its own name again.
        emit m.hardwareLevelUpdated("In 1", 12, 0);
        QCOMPARE(value(models.hardware, "In 1", Role::LeftLevelRole).toDouble(), 12.0);
    }

    // Binding In 1 and In 2 delivers a new hardware list: rows change in
    // place, the kept row is untouched.
    void bindIsAnUpdateInPlace()
    {
        MixerWorld w;
        Rig rig(w);
        Models models(w);
        QSignalSpy reset(&models.hardware, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&models.hardware, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&models.hardware, &QAbstractItemModel::rowsInserted);
        QSignalSpy finished(&models.hardware, &ChannelListModel::finishedUpdate);
        QSignalSpy changed(&models.hardware, &QAbstractItemModel::dataChanged);
        emit rig.m->hardwareLevelUpdated("OTG Input 1/2", 30, 20);
        // Cleared after the meter has been set to 30 and 20, so that the check for zero below
        // concerns the binding alone.
        changed.clear();

        rig.m->setStereoBindStatus(true);
        QCOMPARE(names(models.hardware), QStringList({"In 1/2", "OTG Input 1/2"}));
        QCOMPARE(reset.count(), 0);
        // The old rows go one at a time from the bottom up, row 1 and then row 0. Removing the
        // higher row first keeps the index of the lower one valid. The new row then goes in at 0,
        // ahead of the kept one.
        QCOMPARE(removed.count(), 2);
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(removed.at(1).at(1).toInt(), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 0);
        // Inserting and removing rows has signals of its own, so neither finishedUpdate nor
        // dataChanged is raised. A replaced row does raise both, as
        // replacedRowIsAppliedAndReported() shows.
        QCOMPARE(finished.count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(models.hardware.count(), 2);
        // The kept row keeps its meter.
        QCOMPARE(value(models.hardware, "OTG Input 1/2", Role::LeftLevelRole).toDouble(), 30.0);

        rig.m->setStereoBindStatus(false);
        QCOMPARE(names(models.hardware), QStringList({"In 1", "In 2", "OTG Input 1/2"}));
        QCOMPARE(reset.count(), 0);
    }

    // A row with plug-ins that a new delivery brings in is routed through
    // its effects return at once. Here the bound pair replaces a hidden
    // "In 2": without that, the right side would stay muted until the next
    // effects-return list.
    void insertedRowWithPluginsIsRoutedAtOnce()
    {
        MixerWorld w;
        Rig rig(w);
        Models models(w);
        // Hiding "In 2" mutes mixer channel 2, which is also the right side of the pair "In 1/2".
        // The pair thus starts with a muted right side, the state this test needs.
        models.hardware.updateVisibleState("In 2", false);
        AudioChannelInfo pair = channel("In 1/2", 1, 2);
        pair.vstPlugsList = {"/plugins/gain.vst3|Gain"};
        pair.streamGain = 50;
        // The saved record has to exist before the bind, since the new list is merged with it on
        // arrival. With a later record the row would be inserted without plug-ins.
        w.config.setChannel("In 1/2", pair);

        LogCapture log;
        rig.m->setStereoBindStatus(true);
        // Channel 2 is the half that was muted: it has to get the gain of the pair and lose its
        // mute as part of the bind itself, with no new list of effects returns.
        QVERIFY(log.contains("setInputGain hardware ch=2 gain=50 stream=1"));
        QVERIFY(log.contains("setInputMute hardware ch=2 mute=0 stream=1"));
        QSignalSpy changed(&models.hardware, &QAbstractItemModel::dataChanged);
        emit rig.m->fxLevelUpdated("Fx 3/4", 10, 20);
        QCOMPARE(value(models.hardware, "In 1/2", Role::RightLevelRole).toDouble(), 20.0);

        // Bound, "In 1" sounds on the left only and "In 2" on the right only. The stream gain of
        // 50 halves both on the headphones, while the chat gain was not touched and leaves them at
        // full level on the OTG output.
        const QString diff = compare(rig.record(), Levels{kIn1 / 2 + kOtgL, kIn2 / 2 + kOtgR, kIn1 + kOtgL,
                                                          kIn2 + kOtgR});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // A row that changed in a new delivery is replaced, applied and reported
    // with every role; the views then recount.
    void replacedRowIsAppliedAndReported()
    {
        MixerWorld w;
        Rig rig(w);
        Models models(w);
        QSignalSpy changed(&models.hardware, &QAbstractItemModel::dataChanged);
        QSignalSpy finished(&models.hardware, &ChannelListModel::finishedUpdate);
        AudioChannelInfo saved = w.config.channel("In 2");
        saved.chatGain = 25;
        // The record changes behind the model's back. Delivering the same list again then produces
        // a different merged row for "In 2" and equal ones for the others, so just row 1 is
        // reported.
        w.config.setChannel("In 2", saved);
        LogCapture log;
        models.hardware.initChannelList(ChannelSets::hardwareInputs(4));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        // 20 is the full set of roles: a replaced row is not compared field by field.
        QCOMPARE(changed.at(0).at(2).value<QList<int>>().size(), 20);
        QCOMPARE(finished.count(), 1);
        QVERIFY(log.contains("setInputGain hardware ch=2 gain=25 stream=0"));
        // Asked for a full load, the next delivery resets the model.
        QSignalSpy reset(&models.hardware, &QAbstractItemModel::modelReset);
        QSignalSpy init(&models.hardware, &ChannelListModel::isInitChanged);
        // Clearing the flag is what asks for a full load. The next delivery then raises
        // modelReset, where the one above changed rows in place.
        models.hardware.setIsInit(false);
        QCOMPARE(init.count(), 1);
        models.hardware.initChannelList(ChannelSets::hardwareInputs(2));
        QCOMPARE(reset.count(), 1);
        QCOMPARE(names(models.hardware), QStringList({"In 1", "In 2"}));
        // An empty delivery empties the model.
        QSignalSpy removed(&models.hardware, &QAbstractItemModel::rowsRemoved);
        models.hardware.initChannelList({});
        QCOMPARE(models.hardware.rowCount(), 0);
        // Both remaining rows go in a single removal, so there is one signal and not two. It is a
        // row change again, which shows that the full load asked for above applied to one
        // delivery.
        QCOMPARE(removed.count(), 1);
    }

    void gainsAreRounded_data()
    {
        // "stored" is the gain after both calls and "sends" the number of setter calls. The fader
        // starts at 100. 49.6 and 50.4 both round to 50, so the second sends nothing; 49.4 and
        // 49.6 become 49 and 50 and send twice; 100.49 and 99.6 both become 100, the value already
        // there, and send nothing.
        QTest::addColumn<float>("first");
        QTest::addColumn<float>("second");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("sends");
        QTest::newRow("49.6 then 50.4") << 49.6f << 50.4f << 50 << 1;
        QTest::newRow("49.4 then 49.6") << 49.4f << 49.6f << 50 << 2;
        QTest::newRow("0.4 then 0") << 0.4f << 0.0f << 0 << 1;
        QTest::newRow("100.49 then 99.6") << 100.49f << 99.6f << 100 << 0;
    }
    void gainsAreRounded()
    {
        QFETCH(float, first);
        QFETCH(float, second);
        QFETCH(int, stored);
        QFETCH(int, sends);
        MixerWorld w;
        Rig rig(w);
        Models models(w);
        QSignalSpy changed(&models.hardware, &QAbstractItemModel::dataChanged);
        LogCapture log;
        models.hardware.updateStreamVolume("In 1", first);
        models.hardware.updateStreamVolume("In 1", second);
        QCOMPARE(value(models.hardware, "In 1", Role::StreamGainRole).toInt(), stored);
        QCOMPARE(log.count("setInputGain hardware ch=1"), sends);
        // With no send there is no line to look for, so the text is checked only when a call is
        // expected.
        if (sends > 0)
            QVERIFY(log.contains(QStringLiteral("setInputGain hardware ch=1 gain=%1 stream=1").arg(stored)));
        // The views are told as often as the mixer is: a value that rounds to the stored gain
        // reaches neither.
        QCOMPARE(changed.count(), sends);
        if (!changed.isEmpty())
            QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{Role::StreamGainRole});
        QCOMPARE(w.config.channel("In 1").streamGain, stored);
    }

    // What the strips do, heard on the interface: stream on the headphones,
    // chat on the OTG output.
    void stripActionsAreHeard_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<Levels>("out");
        // With all strips open, both buses carry this same sum: the two mono inputs on both sides
        // plus one OTG channel on each. The rows below subtract from it what the action takes
        // away.
        const float L = kIn1 + kIn2 + kOtgL, R = kIn1 + kIn2 + kOtgR;
        // Gain is linear in percent: at 50, "In 1" keeps half of its level, so kIn1 / 2 is missing
        // from the headphones. The chat side stays at L and R, because a strip has one gain per
        // bus.
        QTest::newRow("In 1 stream gain 50") << "stream In 1 50" << Levels{L - kIn1 / 2, R - kIn1 / 2, L, R};
        QTest::newRow("In 2 chat gain 0") << "chat In 2 0" << Levels{L, R, L - kIn2, R - kIn2};
        QTest::newRow("OTG stream mute") << "streamMute OTG Input 1/2" << Levels{L - kOtgL, R - kOtgR, L, R};
        QTest::newRow("In 1 all-mute") << "allMute In 1" << Levels{L - kIn1, R - kIn1, L - kIn1, R - kIn1};
        // An output gain scales the whole bus, so L and R are halved instead of losing one input.
        QTest::newRow("stream output 50") << "output Stream Input 50" << Levels{L / 2, R / 2, L, R};
        QTest::newRow("chat output mute") << "outputMute Chat Input" << Levels{L, R, 0, 0};
        // The chat bus carries the same mix as the stream bus here, so the headphones stay at L
        // and R. The row would fail if they fell silent, or if both buses were added up to twice
        // the level.
        QTest::newRow("chat to the headphones") << "route chat hp" << Levels{L, R, L, R};
        QTest::newRow("headphones off") << "route off hp" << Levels{0, 0, L, R};
    }
    void stripActionsAreHeard()
    {
        QFETCH(QString, action);
        QFETCH(Levels, out);
        MixerWorld w;
        Rig rig(w);
        Models models(w);
        // The first word selects the action and the rest holds its arguments. Channel names
        // contain spaces, so a gain action takes the last word as the value and what precedes it
        // as the name: "stream In 1 50" gives "In 1" and 50.
        const QString rest = action.section(' ', 1);
        // The trailing space matters: "stream" alone would also match "streamMute", and "output"
        // would match "outputMute".
        if (action.startsWith("stream "))
            models.hardware.updateStreamVolume(rest.section(' ', 0, -2), rest.section(' ', -1).toFloat());
        else if (action.startsWith("chat "))
            models.hardware.updateChatVolume(rest.section(' ', 0, -2), rest.section(' ', -1).toFloat());
        else if (action.startsWith("streamMute "))
            models.hardware.updateInputMuteState(rest, true, true);
        else if (action.startsWith("allMute "))
            models.hardware.updateAllMuteState(rest, true);
        else if (action.startsWith("output "))
            models.output.updateOutputVolume(rest.section(' ', 0, -2), rest.section(' ', -1).toFloat());
        else if (action.startsWith("outputMute "))
            models.output.updateOutputMuteState(rest, true);
        else if (action == "route chat hp")
            models.output.setOutputChannel(false, false, true);
        else if (action == "route off hp")
            models.output.setOutputChannel(true, false, false);
        const QString diff = compare(rig.record(), out);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // Routes: the status the switches show, stored and saved.
    void outputRoutes()
    {
        MixerWorld w;
        Rig rig(w);
        Models models(w);
        QSignalSpy headphone(&models.output, &ChannelListModel::headphoneStatusChanged);
        QSignalSpy otg(&models.output, &ChannelListModel::otgStatusChanged);
        models.output.setOutputChannel(false, false, true);
        // The status is 0 for off, 1 for the stream bus and 2 for the chat bus. An output takes
        // one bus at a time, so routing stream to it afterwards replaces the 2 with 1.
        QCOMPARE(models.output.headphoneStatus(), 2);
        models.output.setOutputChannel(true, false, true);
        QCOMPARE(models.output.headphoneStatus(), 1);
        QCOMPARE(headphone.count(), 2);
        QCOMPARE(savedDeviceFile(w).value("headphoneStatus").toInt(), 1);
        // Switching off names the chat bus while the stream bus is the one routed, and the status
        // still goes to 0.
        models.output.setOutputChannel(false, false, false);
        QCOMPARE(models.output.headphoneStatus(), 0);
        QCOMPARE(w.config.headphoneStatus(), 0);
        // The default -1 keeps a missing key from passing as a saved 0.
        QCOMPARE(savedDeviceFile(w).value("headphoneStatus").toInt(-1), 0);
        models.output.setOutputChannel(true, true, true);
        QCOMPARE(models.output.otgStatus(), 1);
        QCOMPARE(otg.count(), 1);
        // Still 3, for the changes to 2, 1 and 0: the OTG route leaves the headphones alone.
        QCOMPARE(headphone.count(), 3);
        // The same route again: no signal.
        models.output.setOutputChannel(true, true, true);
        QCOMPARE(otg.count(), 1);
    }

    // Which actions reach the file at once and which wait for the next save.
    void whatIsSaved_data()
    {
        // "key" names the field both in the configuration map and in the file. Each expected value
        // differs from what the channel holds before the action, as otherwise a file with the old
        // value would count as saved.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("saved");
        QTest::newRow("stream mute") << "streamMute" << "streamMute" << QVariant(true) << true;
        QTest::newRow("all-mute") << "allMute" << "allMute" << QVariant(true) << true;
        QTest::newRow("stream gain") << "streamGain" << "streamGain" << QVariant(20) << false;
        QTest::newRow("link") << "link" << "isLink" << QVariant(true) << false;
        QTest::newRow("alias") << "alias" << "leftAliasName" << QVariant("Mic") << false;
    }
    void whatIsSaved()
    {
        QFETCH(QString, action);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, saved);
        MixerWorld w;
        Rig rig(w);
        Models models(w);
        if (action == "streamMute")
            models.hardware.updateInputMuteState("In 1", true, true);
        else if (action == "allMute")
            models.hardware.updateAllMuteState("In 1", true);
        else if (action == "streamGain")
            models.hardware.updateStreamVolume("In 1", 20);
        else if (action == "link")
            models.hardware.updateLinkState("In 1", true);
        else if (action == "alias")
            models.hardware.updateAliasName("In 1", "Mic");
        // The configuration in memory holds the new value in either case; "saved" concerns the
        // file alone.
        QCOMPARE(ConfigManager::toMap(w.config.channel("In 1")).value(key), value);
        const QJsonObject in1 = savedDeviceFile(w).value("channels").toObject().value("In 1").toObject();
        // If the file or the channel is missing, the key reads as an invalid value, which differs
        // from the expected one and so counts as not saved.
        QCOMPARE(in1.value(key).toVariant() == value, saved);
    }

    void levelsReportOnlyWhatChanged()
    {
        MixerWorld w;
        Rig rig(w);
        Models models(w);
        QSignalSpy changed(&models.virtualChannels, &QAbstractItemModel::dataChanged);
        emit rig.m->virtualLevelUpdated("Playback 1/2", 10, 20);
        emit rig.m->virtualLevelUpdated("Playback 1/2", 10, 20);
        emit rig.m->virtualLevelUpdated("Playback 1/2", 10, 25);
        emit rig.m->virtualLevelUpdated("Nothing", 10, 25);
        emit rig.m->virtualLevelUpdated(QString(), 10, 25);
        // Two of the five reports count. The first moves both sides away from 0 and the third
        // moves the right side from 20 to 25; the second repeats the first, and the last two name
        // no row.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>({Role::LeftLevelRole, Role::RightLevelRole}));
        QCOMPARE(changed.at(1).at(2).value<QList<int>>(), QList<int>{Role::RightLevelRole});
        // The outputs take the bus levels, the hardware model ignores them.
        emit rig.m->outputLevelUpdated("Chat Input", 5, 6);
        // get() takes its keys from the role names, so "rightLevel" here is the same name that
        // roleNames() gives for 276.
        QCOMPARE(models.output.get("Chat Input").value("rightLevel").toDouble(), 6.0);
        QCOMPARE(value(models.hardware, "In 1", Role::LeftLevelRole).toDouble(), 0.0);
    }

    void getAndRemove()
    {
        MixerWorld w;
        Rig rig(w);
        Models models(w);
        models.output.updateOutputVolume("Chat Input", 42);
        models.output.updateOutputMuteState("Chat Input", true);
        const QVariantMap chat = models.output.get("Chat Input");
        QCOMPARE(chat.value("outputGain").toInt(), 42);
        // An output has a single mute, and it is kept in the streamMute field.
        QCOMPARE(chat.value("streamMute").toBool(), true);
        QCOMPARE(chat.value("channelName").toString(), QString("Chat Input"));
        QVERIFY(!chat.contains("bindAliasName"));
        // One entry fewer than the 20 roles: "bindAliasName" is left out of the map.
        QCOMPARE(chat.size(), 19);
        QVERIFY(models.output.get("Nope").isEmpty());
        QVERIFY(models.output.get(QString()).isEmpty());

        QSignalSpy removed(&models.output, &QAbstractItemModel::rowsRemoved);
        // -1 and rowCount() lie just outside the valid rows on either side; both are ignored
        // without a signal.
        models.output.remove(-1);
        models.output.remove(models.output.rowCount());
        QCOMPARE(removed.count(), 0);
        models.output.remove(0);
        QCOMPARE(names(models.output), QStringList{"Chat Input"});
        // The row index follows: the remaining row is still found.
        models.output.updateOutputVolume("Chat Input", 43);
        // "Chat Input" has moved from row 1 to row 0. An index that still held 1 would point past
        // the end and the update would be lost.
        QCOMPARE(models.output.get("Chat Input").value("outputGain").toInt(), 43);
    }

    void unknownNamesChangeNothing()
    {
        MixerWorld w;
        Rig rig(w);
        Models models(w);
        QSignalSpy changed(&models.hardware, &QAbstractItemModel::dataChanged);
        LogCapture log;
        models.hardware.updateStreamVolume("In 9", 10);
        models.hardware.updateInputMuteState("In 9", true, true);
        models.hardware.updateAllMuteState("In 9", true);
        models.hardware.updateVisibleState("In 9", false);
        models.hardware.updateAliasName("In 9", "x");
        QCOMPARE(changed.count(), 0);
        QVERIFY(mixerCalls(log).isEmpty());
        QVERIFY(log.contains("updateStreamVolume ID"));
        // The configuration must not gain a record either, or a mistyped name would later be saved
        // as a channel.
        QVERIFY(!w.config.hasChannel("In 9"));
    }

    // Unbound, the model stores nothing in the mixer and saves nothing.
    void unboundModelCallsNothing()
    {
        MixerWorld w;
        Rig rig(w);
        // It gets the configuration but no control object, so there is nobody to pass mixer calls
        // or routes to.
        ChannelListModel model(&w.config);
        LogCapture log;
        model.initChannelList(ChannelSets::hardwareInputs(2));
        model.updateStreamVolume("In 1", 10);
        model.updateVisibleState("In 2", false);
        model.setOutputChannel(true, false, true);
        QVERIFY(mixerCalls(log).isEmpty());
        QCOMPARE(model.headphoneStatus(), 0);
        // Hiding still works on the model's own rows: one of the two is left visible. The route
        // does not, and its status stays 0 because it belongs to the control object.
        QCOMPARE(model.count(), 1);
        // Binding to anything but the control object does nothing.
        QObject other;
        // A plain QObject and a null pointer are both accepted and leave the model unbound.
        model.connectHardwareChannelsUpdated(&other);
        model.connectHardwareChannelsUpdated(nullptr);
        model.updateStreamVolume("In 1", 10);
        QVERIFY(mixerCalls(log).isEmpty());
    }

    // The interface goes while everything is lit: the inputs as captured
    // (In 2 through its effects return), an application on "Playback 1/2",
    // both buses and the sound pad. Every meter reads 0 at once and stays
    // there while the application still plays; with the interface back the
    // meters move again.
    void metersEmptyWhenTheInterfaceGoes()
    {
        MixerWorld w;
        Rig rig(w);
        Models models(w);
        QSignalSpy pad(rig.m, &AudioChannelManage::soundPadLevelUpdated);
        // Called directly to switch "In 2" to its effects return, so that the test covers a meter
        // fed by an effects return as well as meters fed by the inputs.
        models.hardware.onChannelVstStateChanged("In 2", true);
        QVERIFY(w.playDc(4711, "0.8", "0.4", "Playback 1/2"));
        // Two floats for each of the 4096 frames, which is the length passed to soundPadLoad().
        const std::vector<float> clip(2 * 4096, 0.5f);
        w.mixer->soundPadLoad(1, clip.data(), 4096);
        w.mixer->soundPadPlay(1, true, true);

        // The louder side counts, so a mono strip whose right side stays at 0 is still seen as
        // lit, and a strip is empty only when both sides are.
        auto level = [](const ChannelListModel& model, const QString& name) {
            return qMax(value(model, name, Role::LeftLevelRole).toDouble(),
                        value(model, name, Role::RightLevelRole).toDouble());
        };
        // The check that pad has entries comes before last(), which must not be called on an empty
        // list.
        auto lit = [&] {
            return level(models.hardware, "In 1") > 0 && level(models.hardware, "In 2") > 0
                   && level(models.virtualChannels, "Playback 1/2") > 0 && level(models.output, "Stream Input") > 0
                   && level(models.output, "Chat Input") > 0 && !pad.isEmpty() && pad.last().at(0).toDouble() > 0;
        };
        // Meters need some audio before they move, so the loop plays blocks until everything is
        // lit. The limit of 50 turns a meter that never moves into a failed check instead of an
        // endless loop.
        for (int polls = 0; polls < 50 && !lit(); ++polls)
            w.playAndMeter(2048);
        QVERIFY(lit());

        // Goes through each row of the three models, so a single meter left standing is enough to
        // fail. The sound pad has no row; its last report has to be 0 on both sides.
        auto allEmpty = [&] {
            for (const ChannelListModel* model : {&models.hardware, &models.virtualChannels, &models.output})
                for (const QString& name : names(*model))
                    if (level(*model, name) != 0)
                        return false;
            return pad.last() == (QList<QVariant>{0.0, 0.0});
        };
        QVERIFY(w.world->unplug("kt40-live-r2"));
        w.settle();
        QVERIFY(rig.m->currentDevice().isEmpty());
        // Checked before any more audio is played: the zeros have to come from the loss of the
        // interface itself, not from a later round of metering.
        QVERIFY(allEmpty());
        // The application plays on; the meters stay empty.
        for (int i = 0; i < 5; ++i)
            w.playAndMeter(2048);
        QVERIFY(allEmpty());

        QVERIFY(w.plug("kt40-live-r2"));
        w.settle();
        // The device is looked up again after replugging, because rig.iface was obtained before
        // the interface went away. The inputs also have to be fed anew before "In 1" can show a
        // level.
        rig.iface = w.world->audioDevice("kt40-live-r2");
        const float levels[4] = {kIn1, kIn2, kOtgL, kOtgR};
        feedInputs(w, rig.iface, levels);
        for (int polls = 0; polls < 50 && level(models.hardware, "In 1") == 0; ++polls)
            w.playAndMeter(2048);
        // Meters run from 0 to 100 while the fed levels are fractions of 1, hence the factor of
        // 100.
        QCOMPARE(level(models.hardware, "In 1"), double(kIn1) * 100);
    }

    // A device gone and back: the models keep their rows and follow the
    // new configuration in place.
    void replugKeepsRows()
    {
        MixerWorld w;
        Rig rig(w);
        Models models(w);
        QSignalSpy reset(&models.hardware, &QAbstractItemModel::modelReset);
        // A gain change does not reach the file at once, as whatIsSaved() shows. Finding 30 after
        // the replug means that the change survived the loss of the device.
        models.hardware.updateStreamVolume("In 1", 30);
        QVERIFY(w.world->unplug("kt40-live-r2"));
        w.settle();
        QVERIFY(rig.m->currentDevice().isEmpty());
        QVERIFY(w.plug("kt40-live-r2"));
        w.settle();
        QCOMPARE(rig.m->currentDevice(), QString("KT40 Live"));
        // Neither losing the interface nor getting it back may reset the model, since a view loses
        // its position and its delegates on a reset.
        QCOMPARE(reset.count(), 0);
        QCOMPARE(names(models.hardware), QStringList({"In 1", "In 2", "OTG Input 1/2"}));
        QCOMPARE(value(models.hardware, "In 1", Role::StreamGainRole).toInt(), 30);
    }
};

// The include below has to stay: the class with Q_OBJECT is defined in this .cpp, so its generated
// meta-object code must be compiled here, or the link fails.
TB_TEST_MAIN(TestChannelListModel)
#include "tst_channellistmodel.moc"
