// The relay between the embedded settings panel and sound pad and the mixer
// control, both ways: what the user does in the widgets becomes the
// container's requests (and reaches the mixer control wired as the program
// wires it), and the mixer's state is shown in the widgets without echoing
// back.

#include "LogCapture.h"
#include "MixerWorld.h"
#include "TestMain.h"
#include "WidgetContainer.h"

#include "outside/panelkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>

#include <algorithm>
#include <memory>

namespace {

// Starting state that the tests below lean on: 48 kHz and 512 samples selected, safe mode and
// stereo bind off, latency display on by default. A request row therefore has to pick something
// else, such as 256 samples, and a click on the latency switch has to report false.
QVariantMap deviceInfo(bool showDelay = true)
{
    return {{"supportedSampleRatesCount", qint64(3)},
            {"supportedSampleRates", QVariantList{44100.0, 48000.0, 96000.0}},
            {"currentSampleRate", 48000.0},
            {"supportedSizesCount", qint64(3)},
            {"supportedSizes", QVariantList{128, 256, 512}},
            {"preferredSize", 512},
            {"isSafeMode", false},
            {"isShowDelayTime", showDelay},
            {"isBind", false},
            {"AliasName1", "In 1"},
            {"AliasName2", "In 2"},
            {"deviceId", "KelvoAudio:kt40-live-r2"}};
}

// The user picks an entry of a combo box.
void choose(QComboBox* combo, const QString& text)
{
    // findText gives -1 for a text the combo does not hold, and the check names that text. It
    // returns from this helper only, so the calling test goes on to its own signal count.
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    // Qt emits activated only when a user picks an entry, not for setCurrentIndex, so it is
    // emitted by hand. The index is set first so that a slot reading the combo already sees the
    // new entry.
    emit combo->activated(index);
}

} // namespace

// Every test gets its own container on one shared window. Requests leaving the container are
// watched with signal spies, state entering it is fed through its on... slots, and the widgets are
// reached by object name with findChild, so renaming a child widget breaks these tests.
class TestWidgetRelay : public QObject
{
    Q_OBJECT

private slots:
    // The language is fixed before a panel is made because entries and labels are looked up by
    // their English text, such as "256 samples" or "Off".
    void initTestCase()
    {
        Panelkit::setLanguage(Panelkit::English);
        m_window.resize(1250, 736);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void init()
    {
        // Removing the group drops everything stored under "ui", such as the stream volume of 120
        // that padStartsTheMixerFromItsSettings writes. It happens before the container exists, so
        // a new pad finds nothing from an earlier test.
        QSettings("Tonebench", "SoundPad").remove("ui");
        m_container = std::make_unique<WidgetContainer>();
        m_container->setRootObj(&m_window);
    }

    void cleanup()
    {
        // The pointers are taken while the container can still be asked. QPointer turns null if
        // the shutdown already destroyed a widget, and a test that made no pad or panel has null
        // from the start; deleting null does nothing.
        QPointer<QWidget> widgets[] = {m_container->soundPadWidget(), m_container->settingWidget()};
        m_container->shutdown();
        m_container.reset();
        for (QPointer<QWidget>& w : widgets)
            delete w.data();
    }

    // Each choice in the panel becomes one request of the container.
    void panelChoicesBecomeRequests_data()
    {
        // A row carries its signal as the text made by SIGNAL(), which lets one test body spy on a
        // different signal per row. The value is a QVariant of the signal's own argument type: int
        // for the size, double for the rate, bool for the switches.
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("buffer size") << "bufferSizeCombo" << "256 samples"
                                     << QByteArray(SIGNAL(currentBufferSizeChanged(int))) << QVariant(256);
        QTest::newRow("sample rate") << "sampleRateCombo" << "96 kHz" << QByteArray(SIGNAL(currentSampleChanged(double)))
                                     << QVariant(96000.0);
        QTest::newRow("safe mode") << "safeModeSwitch" << "" << QByteArray(SIGNAL(safeModeStatusChanged(bool)))
                                   << QVariant(true);
        QTest::newRow("stereo bind") << "stereoBindSwitch" << "" << QByteArray(SIGNAL(stereoBindStatusChanged(bool)))
                                     << QVariant(true);
        // The only switch row expecting false, since deviceInfo() starts with the latency display
        // on.
        QTest::newRow("latency display") << "latencyDisplaySwitch" << ""
                                         << QByteArray(SIGNAL(asioDelayTimeVisible(bool))) << QVariant(false);
    }

    void panelChoicesBecomeRequests()
    {
        QFETCH(QString, part);
        QFETCH(QString, choice);
        QFETCH(QByteArray, request);
        QFETCH(QVariant, value);
        // The map goes in before the panel is created, and the spy is made after both, so signals
        // raised while the panel is being set up are not counted.
        m_container->onAsionInfoUpdated(deviceInfo());
        m_container->initSettingWidget();
        Panelkit::MainParameterSettingWidget* panel = m_container->settingWidget();
        m_container->setSettingVisible(true);
        QSignalSpy spy(m_container.get(), request.constData());
        // The widget type selects the action: for a switch row no QComboBox has that name,
        // findChild gives null and the check box is clicked instead. Those rows leave the choice
        // empty.
        if (auto* combo = panel->findChild<QComboBox*>(part))
            choose(combo, choice);
        else
            panel->findChild<QCheckBox*>(part)->click();
        // Exactly one: a request sent twice for one choice fails as surely as one that never
        // comes.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0), value);
    }

    // The panel's stereo bind, wired to the mixer control as the program
    // wires it, binds the inputs; the control's answer shows in the panel.
    void stereoBindReachesTheMixerAndComesBack()
    {
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        AudioChannelManage& manager = w.start();
        // All three connections are made before initSettingWidget(), because the request for a map
        // is raised from there and would otherwise reach nobody.
        connect(m_container.get(), &WidgetContainer::stereoBindStatusChanged, &manager,
                &AudioChannelManage::setStereoBindStatus);
        connect(m_container.get(), &WidgetContainer::requestAsioInfoUpdated, &manager,
                &AudioChannelManage::onRequestAsioInfoUpdated);
        connect(&manager, &AudioChannelManage::AsioInfoUpdated, m_container.get(), &WidgetContainer::onAsionInfoUpdated);
        QSignalSpy channels(&manager, &AudioChannelManage::hardwareChannelsUpdated);
        // Without a map yet, the panel asks for one.
        m_container->initSettingWidget();
        auto* bind = m_container->settingWidget()->findChild<QCheckBox*>("stereoBindSwitch");
        // Waiting for the switch to be enabled is what waits for the control's map. The step
        // cannot be dropped, since click() on a disabled button does nothing.
        QTRY_VERIFY(bind->isEnabled());
        QVERIFY(!bind->isChecked());

        bind->click();
        // Checked straight after the click, without spinning the event loop, so the request has to
        // reach the control within the click itself.
        QVERIFY(manager.asioInfoMap().value("isBind").toBool());
        QVERIFY(!channels.isEmpty());
        // The spy may have recorded several lists; the last one is the current state, in which the
        // two inputs appear as the single entry "In 1/2".
        const auto list = channels.last().at(0).value<QList<AudioChannelInfo>>();
        QVERIFY2(channelNames(list).contains("In 1/2"), qPrintable(channelNames(list).join(',')));
        // The control's map, asked for again, shows the bind in the panel.
        manager.onRequestAsioInfoUpdated();
        // The click has already ticked the box, so this holds that the returned map, with isBind
        // true, leaves it ticked.
        QVERIFY(bind->isChecked());
    }

    // The mixer's state in the panel; a setter never echoes a request back.
    void mixerStateShowsInThePanel()
    {
        m_container->initSettingWidget();
        Panelkit::MainParameterSettingWidget* panel = m_container->settingWidget();
        QSignalSpy rate(m_container.get(), &WidgetContainer::currentSampleChanged);
        QSignalSpy size(m_container.get(), &WidgetContainer::currentBufferSizeChanged);
        // Unlike the rate and the size, the latency display is passed on when a map arrives: the
        // map with isShowDelayTime false is expected to give one signal carrying false.
        QSignalSpy delay(m_container.get(), &WidgetContainer::asioDelayTimeVisible);

        m_container->onAsionInfoUpdated(deviceInfo(false));
        // The panel shows formatted text, so 48000.0 has to read "48 kHz" and 512 has to read "512
        // samples".
        QCOMPARE(panel->findChild<QComboBox*>("sampleRateCombo")->currentText(), QString("48 kHz"));
        QCOMPARE(panel->findChild<QComboBox*>("bufferSizeCombo")->currentText(), QString("512 samples"));
        QCOMPARE(delay.size(), 1);
        QCOMPARE(delay.at(0).at(0).toBool(), false);
        // An empty map shows nothing new.
        m_container->onAsionInfoUpdated({});
        QCOMPARE(panel->findChild<QComboBox*>("bufferSizeCombo")->currentText(), QString("512 samples"));
        // Still one: the empty map must not be taken for a map in which the latency flag is merely
        // absent or false.
        QCOMPARE(delay.size(), 1);

        // While a rate switch is running both combos are locked, so the user cannot ask for
        // another rate or size in the middle of it.
        m_container->onRateSwitchBusyChanged(true);
        QVERIFY(!panel->findChild<QComboBox*>("sampleRateCombo")->isEnabled());
        QVERIFY(!panel->findChild<QComboBox*>("bufferSizeCombo")->isEnabled());
        m_container->onRateSwitchBusyChanged(false);
        QVERIFY(panel->findChild<QComboBox*>("sampleRateCombo")->isEnabled());
        // The two zero counts cover the whole sequence, both maps as well as the busy state going
        // on and off.
        QCOMPARE(rate.size(), 0);
        QCOMPARE(size.size(), 0);
    }

    void monitorsShowInThePanel_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("otgMonitor");
        QTest::addColumn<QString>("micToOtg");
        QTest::addColumn<QString>("micMonitor");
        // One OTG monitor state drives two labels, which is why the second and third columns agree
        // in each row. The mic monitor has its own label, and leaving mobile mode turns both
        // monitors on.
        QTest::newRow("otg monitor on") << "otg on" << "100 %" << "100 %" << "Off";
        QTest::newRow("otg monitor off") << "otg off" << "0 %" << "0 %" << "Off";
        QTest::newRow("mic monitor on") << "mic on" << "0 %" << "0 %" << "On";
        QTest::newRow("leaving mobile mode") << "exit mobile" << "100 %" << "100 %" << "On";
    }

    void monitorsShowInThePanel()
    {
        QFETCH(QString, step);
        QFETCH(QString, otgMonitor);
        QFETCH(QString, micToOtg);
        QFETCH(QString, micMonitor);
        m_container->initSettingWidget();
        Panelkit::MainParameterSettingWidget* panel = m_container->settingWidget();
        // Both monitors are put off first, so a row does not depend on how a new panel starts. The
        // argument is the wanted state despite the slots' names: false shows "0 %" or "Off", true
        // shows "100 %" or "On".
        m_container->onCloseOtgMonitor(false);
        m_container->onCloseMicMonitor(false);
        // The step "otg off" matches no branch and so checks the state set just above.
        if (step == "otg on")
            m_container->onCloseOtgMonitor(true);
        else if (step == "mic on")
            m_container->onCloseMicMonitor(true);
        else if (step == "exit mobile")
            m_container->applyExitMobileOperations();
        QCOMPARE(panel->findChild<QLabel*>("otgMonitorState")->text(), otgMonitor);
        QCOMPARE(panel->findChild<QLabel*>("micToOtgState")->text(), micToOtg);
        QCOMPARE(panel->findChild<QLabel*>("micMonitorState")->text(), micMonitor);
    }

    void exitMobileWithoutPanelOnlyWarns()
    {
        // The capture has to exist before the call to see its message. No panel is made in this
        // test, so the container must return early instead of using a null panel.
        LogCapture log;
        m_container->applyExitMobileOperations();
        QVERIFY(log.contains("WidgetContainer::applyExitMobileOperations skipped: settingWidget is null."));
    }

    // The recorder's stereo preview recordings show in the panel.
    void recordingStateIsPolled()
    {
        m_container->initSettingWidget();
        auto* state = m_container->settingWidget()->findChild<QLabel*>("recording12State");
        // The idle text is remembered rather than spelled out, so the test depends on the label
        // changing and returning, not on its wording.
        const QString idle = state->text();
        QTemporaryDir dir;
        MacAudioRecorder& recorder = MacAudioRecorder::shared();
        QVERIFY(recorder.startRecording(2, true, dir.filePath("r.wav").toStdString(), 48000));
        // The label follows the recorder with some delay, so both the start and the end are waited
        // for instead of checked at once.
        QTRY_VERIFY(state->text() != idle);
        recorder.stopRecording(2);
        QTRY_COMPARE(state->text(), idle);
    }

    // Each change in the sound pad becomes one request of the container.
    void padChoicesBecomeRequests_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("stream volume") << "streamVolumeSlider" << QByteArray(SIGNAL(streamVolumeChanged(int)))
                                       << QVariant(30);
        QTest::newRow("chat volume") << "chatVolumeSlider" << QByteArray(SIGNAL(chatVolumeChanged(int)))
                                     << QVariant(30);
        QTest::newRow("stream mute") << "streamMuteButton" << QByteArray(SIGNAL(streamMuteStatusChanged(bool)))
                                     << QVariant(true);
        QTest::newRow("chat mute") << "chatMuteButton" << QByteArray(SIGNAL(chatMuteStatusChanged(bool)))
                                   << QVariant(true);
        QTest::newRow("pad mute") << "soundMuteButton" << QByteArray(SIGNAL(allMuteStatusChanged(bool)))
                                  << QVariant(true);
    }

    void padChoicesBecomeRequests()
    {
        QFETCH(QString, part);
        QFETCH(QByteArray, request);
        QFETCH(QVariant, value);
        m_container->initSoundPadWidget();
        QWidget* pad = m_container->soundPadWidget();
        // The gains start at 60 so that setting a slider to 30 is a real change; a slider set to
        // the value it already has emits nothing. The mutes are left out of the map and count as
        // off, so one click gives true.
        m_container->onSoundPadChannelInfoUpdated({{"streamGain", 60}, {"chatGain", 60}, {"isLink", false}});
        QSignalSpy spy(m_container.get(), request.constData());
        LogCapture log;
        // As in the panel test, the widget type decides: a slider is set to the row's value,
        // anything else is a button to click.
        if (auto* slider = pad->findChild<QSlider*>(part))
            slider->setValue(value.toInt());
        else
            pad->findChild<QAbstractButton*>(part)->click();
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0), value);
        // Only the pad's own mute is expected to leave this line in the log. The capture is made
        // before the click for that reason.
        if (part == "soundMuteButton")
            QVERIFY(log.contains("[allMute][WidgetContainer::onAllMuteStatusChanged] isMuted= true"));
    }

    // Opening a pad's preset dialog closes the other popups, the dialog stays.
    void presetDialogClosesTheOthers()
    {
        m_container->initSoundPadWidget();
        m_container->initSettingWidget();
        // The panel is opened first, so that finding it hidden later shows that the preset dialog
        // closed it.
        m_container->setSettingVisible(true);
        QSignalSpy qml(m_container.get(), &WidgetContainer::closeAllQmlPopups);
        m_container->soundPadWidget()->findChild<QAbstractButton*>("padSettings0")->click();
        QCOMPARE(qml.size(), 1);
        QCOMPARE(qml.at(0).at(0).toInt(), 8);
        QVERIFY(!m_container->settingWidget()->isVisible());
        // The dialog is a window of its own, not a child of the pad.
        const QWidgetList windows = QApplication::topLevelWidgets();
        // topLevelWidgets() also lists hidden windows, so finding the dialog by name does not
        // prove that it is open; its visibility is waited for separately. The end check must come
        // before the iterator is used.
        const auto dialog = std::find_if(windows.begin(), windows.end(), [](const QWidget* w) {
            return w->objectName() == QLatin1String("presetDialog");
        });
        QVERIFY(dialog != windows.end());
        QTRY_VERIFY((*dialog)->isVisible());
        LogCapture log;
        // Closing goes through the pad, and the container's log line shows that it was told of the
        // closing.
        m_container->soundPadWidget()->closePresetDialog();
        QVERIFY(log.contains("[WidgetContainer] PresetDialog closed"));
    }

    // The mixer's sound-pad state in the pad: volumes bounded to 0..100,
    // the mutes, a linked pair keeping its two volumes.
    void padShowsTheMixerState_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<int>("stream");
        QTest::addColumn<int>("chat");
        QTest::addColumn<bool>("streamMuted");
        QTest::addColumn<bool>("chatMuted");
        QTest::addColumn<bool>("padMuted");
        // The link flag must not level the pair: 30 and 80 stay as they are instead of one taking
        // the other's value.
        QTest::newRow("linked, different volumes")
            << QVariantMap{{"streamGain", 30}, {"chatGain", 80}, {"isLink", true}, {"streamMute", true}} << 30 << 80
            << true << false << false;
        // Out-of-range gains land on the nearest bound: 150 becomes 100 and -5 becomes 0.
        QTest::newRow("bounded") << QVariantMap{{"streamGain", 150}, {"chatGain", -5}, {"allMute", true}} << 100 << 0
                                 << false << false << true;
        // A gain absent from the map reads as 0, not as the pad's own last volume.
        QTest::newRow("missing gains") << QVariantMap{{"chatMute", true}} << 0 << 0 << false << true << false;
    }

    void padShowsTheMixerState()
    {
        QFETCH(QVariantMap, map);
        QFETCH(int, stream);
        QFETCH(int, chat);
        QFETCH(bool, streamMuted);
        QFETCH(bool, chatMuted);
        QFETCH(bool, padMuted);
        // Before the pad exists the map is kept, and given to it when it is made.
        m_container->onSoundPadChannelInfoUpdated(map);
        // Made before the pad, so a request sent during its creation would be counted. With a map
        // waiting there must be none, while padStartsTheMixerFromItsSettings expects one when no
        // map has come.
        QSignalSpy requests(m_container.get(), &WidgetContainer::streamVolumeChanged);
        m_container->initSoundPadWidget();
        QWidget* pad = m_container->soundPadWidget();
        QCOMPARE(pad->findChild<QSlider*>("streamVolumeSlider")->value(), stream);
        QCOMPARE(pad->findChild<QSlider*>("chatVolumeSlider")->value(), chat);
        QCOMPARE(pad->findChild<QAbstractButton*>("streamMuteButton")->isChecked(), streamMuted);
        QCOMPARE(pad->findChild<QAbstractButton*>("chatMuteButton")->isChecked(), chatMuted);
        QCOMPARE(pad->findChild<QAbstractButton*>("soundMuteButton")->isChecked(), padMuted);
        QCOMPARE(requests.size(), 0);
        // And again once it exists.
        m_container->onSoundPadChannelInfoUpdated({{"streamGain", 12}, {"chatGain", 34}});
        // This map holds no mutes and no link flag; only the two volumes are checked, and they
        // must again arrive without a request.
        QCOMPARE(pad->findChild<QSlider*>("streamVolumeSlider")->value(), 12);
        QCOMPARE(pad->findChild<QSlider*>("chatVolumeSlider")->value(), 34);
        QCOMPARE(requests.size(), 0);
    }

    // Without the mixer's state, the pad's own last volumes go to the mixer.
    void padStartsTheMixerFromItsSettings()
    {
        // init() has just emptied the group, so the stream volume is the only stored value. It is
        // 120 on purpose, to show that a stored volume is bounded too; sync() writes it out before
        // the pad reads its settings.
        QSettings settings("Tonebench", "SoundPad");
        settings.setValue("ui/stream_volume", 120);
        settings.sync();
        // Both spies come before the pad because the volumes are sent while it is being created.
        QSignalSpy stream(m_container.get(), &WidgetContainer::streamVolumeChanged);
        QSignalSpy chat(m_container.get(), &WidgetContainer::chatVolumeChanged);
        m_container->initSoundPadWidget();
        QCOMPARE(stream.size(), 1);
        QCOMPARE(stream.at(0).at(0).toInt(), 100);
        QCOMPARE(chat.size(), 1);
        // No chat volume is stored, so the pad's default of 65 is sent, while the stored 120 goes
        // out as 100.
        QCOMPARE(chat.at(0).at(0).toInt(), 65);
    }

    void levelsShowInThePad()
    {
        // A level may arrive before there is a pad and must do no harm. The later values differ
        // from 50, so the meters can only show them if the second call got through.
        m_container->onSoundPadLevelUpdated(50, 50);
        m_container->initSoundPadWidget();
        QWidget* pad = m_container->soundPadWidget();
        m_container->onSoundPadLevelUpdated(55.5, 30);
        // The meters are found as plain QObjects and read through their "level" property, so the
        // test needs no knowledge of their class.
        QCOMPARE(pad->findChild<QObject*>("leftLevelMeter")->property("level").toDouble(), 55.5);
        QCOMPARE(pad->findChild<QObject*>("rightLevelMeter")->property("level").toDouble(), 30.0);
    }

private:
    // Declared before the container and so destroyed after it, since the container is given a
    // pointer to this window.
    QWindow m_window;
    std::unique_ptr<WidgetContainer> m_container;
};

TB_TEST_MAIN(TestWidgetRelay)
#include "tst_widgetrelay.moc"
