// The settings panel: what it shows of the device information map, the
// signals of the user's choices, the language switch and the firmware
// versions read from device replies.
#include "TestMain.h"
#include "outside/panelkit.h"

#include "portwire/DeviceFrame.h"
#include "portwire/KelvoHIDManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QToolButton>

#include <memory>
#include <thread>

using Panelkit::MainParameterSettingWidget;
using Portwire::DeviceFrame;

namespace {

// The base map for most tests; they change single keys in a copy to get their variants. Its values
// decide many expectations below: 48 kHz is the second of four rates, and 512 is the last of three
// sizes.
QVariantMap liveMap()
{
    // Rows that replace a list leave its count entry alone and still expect exactly the items of
    // the new list, so what is shown must follow the list and not the count.
    return {{"supportedSampleRatesCount", qint64(4)},
            {"supportedSampleRates", QVariantList{44100.0, 48000.0, 96000.0, 192000.0}},
            {"currentSampleRate", 48000.0},
            {"supportedSizesCount", qint64(3)},
            {"supportedSizes", QVariantList{128, 256, 512}},
            {"preferredSize", 512},
            {"isSafeMode", false},
            {"isShowDelayTime", true},
            {"isBind", false},
            {"AliasName1", "In 1"},
            {"AliasName2", "In 2"},
            {"deviceId", "KT40-LIVE-0001"}};
}

// Finds a widget by object name and type, which makes the panel's object names part of what these
// tests depend on. A missing one ends the whole run through qFatal, so callers can use the result
// without a null check.
template <typename T>
T* part(QWidget* panel, const char* name)
{
    auto* w = panel->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no %s in the panel", name);
    return w;
}

QString text(QWidget* panel, const char* name)
{
    return part<QLabel>(panel, name)->text();
}

// Reads the data behind the items instead of their text, so comparisons do not depend on the
// language. The order is that of the box, so a wrongly sorted list fails too.
template <typename T>
QList<T> itemData(QComboBox* combo)
{
    QList<T> out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemData(i).value<T>();
    return out;
}

// Every signal of the panel, counted.
struct PanelSpies
{
    // Counting starts at construction. Tests therefore create it after the setup they do not want
    // counted, or before a setter that must stay silent.
    explicit PanelSpies(MainParameterSettingWidget* p)
        : safeMode(p, &MainParameterSettingWidget::safeModeStatusChanged)
        , latency(p, &MainParameterSettingWidget::ASIOLatencyStatusChanged)
        , buffer(p, &MainParameterSettingWidget::ASIOBufferMapChanged)
        , rate(p, &MainParameterSettingWidget::samplingRateChanged)
        , bind(p, &MainParameterSettingWidget::stereoBindStatusChanged)
        , pc(p, &MainParameterSettingWidget::pcFirmwareVersionChanged)
        , otg(p, &MainParameterSettingWidget::otgFirmwareVersionChanged)
        , firmwareUpdate(p, &MainParameterSettingWidget::firmwareUpdateRequested)
    {
    }
    // Comparing this with the expected number shows that no other signal came along with the one
    // under test.
    int total() const
    {
        return int(safeMode.count() + latency.count() + buffer.count() + rate.count() + bind.count() + pc.count()
                   + otg.count() + firmwareUpdate.count());
    }
    QSignalSpy safeMode, latency, buffer, rate, bind, pc, otg, firmwareUpdate;
};

// Builds a device's reply to a continuous read, where start is the register of the first value and
// the others follow it. For example, start 11 with the values 1, 2, 3 covers registers 11 to 13.
QByteArray versionReply(quint16 start, QList<quint16> values)
{
    Portwire::FrameContent c;
    c.command = DeviceFrame::ContinuousRead;
    c.start = start;
    c.values = values;
    return DeviceFrame::reply(c);
}

// As libPortwire's receive thread delivers a report.
void deliverFromDevice(const QByteArray& report)
{
    // The signal is emitted on a second thread, and join only guarantees that the emission is
    // over. What the panel does with it is queued to the main thread and needs the event loop, so
    // callers wait with the QTRY macros.
    std::thread t([report] { emit Portwire::KelvoHIDManager::instance()->blockReceiveData(report); });
    t.join();
}

}  // namespace

// Every test function and every data row gets a fresh panel, so no state of one row reaches the
// next.
class TestSettingsPanel : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The language belongs to the process and not to a panel. It is set before the panel is
        // made, so a test that stopped while Chinese was set cannot change the texts the next one
        // expects.
        Panelkit::setLanguage(Panelkit::English);
        m_panel = std::make_unique<MainParameterSettingWidget>();
    }

    void cleanup()
    {
        // An old panel must not live on, as it would still react to device replies and language
        // changes made by later tests.
        m_panel.reset();
    }

    void infoMapShown_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QList<double>>("rates");
        QTest::addColumn<double>("currentRate");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("currentSize");
        QTest::addColumn<QString>("latency");
        QTest::addColumn<bool>("bind");
        QTest::addColumn<QString>("bindText");

        // The latency is the buffer size divided by the rate: 512 / 48000 s is 10.67 ms.
        QTest::newRow("48 kHz, 512") << liveMap() << QList<double>{44100, 48000, 96000, 192000} << 48000.0
                                     << QList<int>{128, 256, 512} << 512 << "10.67 ms" << false
                                     << "Stereo bind (In 1 + In 2)";

        // A preferred size that is not in the list is still the one shown.
        QVariantMap odd = liveMap();
        // The lists come in descending order and are expected ascending. The size 480 is put in
        // its place between 256 and 512, and 480 / 96000 s gives 5.00 ms.
        odd["supportedSampleRates"] = QVariantList{96000.0, 48000.0};
        odd["currentSampleRate"] = 96000.0;
        odd["supportedSizes"] = QVariantList{512, 256};
        odd["preferredSize"] = 480;
        odd["isBind"] = true;
        odd["AliasName1"] = "Mic";
        odd["AliasName2"] = "Guitar";
        QTest::newRow("96 kHz, 480 off the list, bound") << odd << QList<double>{48000, 96000} << 96000.0
                                                         << QList<int>{256, 480, 512} << 480 << "5.00 ms" << true
                                                         << "Stereo bind (Mic + Guitar)";

        // With an empty rate list the current rate becomes the only item, and 128 / 44100 s gives
        // 2.90 ms. One alias is missing and the other is empty; both fall back to the default
        // names "In 1" and "In 2".
        QVariantMap bare = liveMap();
        bare["supportedSampleRates"] = QVariantList{};
        bare["currentSampleRate"] = 44100.0;
        bare["preferredSize"] = 128;
        bare.remove("AliasName1");
        bare["AliasName2"] = "";
        QTest::newRow("no rate list, no names") << bare << QList<double>{44100} << 44100.0 << QList<int>{128, 256, 512}
                                                << 128 << "2.90 ms" << false << "Stereo bind (In 1 + In 2)";

        // The lists are still filled, but nothing is selected and the latency shows a dash. The
        // expected 0 stands for no selection, because the invalid data of an empty choice converts
        // to 0.
        QVariantMap unknownCurrent = liveMap();
        unknownCurrent.remove("currentSampleRate");
        unknownCurrent.remove("preferredSize");
        QTest::newRow("no current values") << unknownCurrent << QList<double>{44100, 48000, 96000, 192000} << 0.0
                                           << QList<int>{128, 256, 512} << 0 << "—" << false
                                           << "Stereo bind (In 1 + In 2)";

        // An empty map means no device: both lists are empty and the rate box is disabled.
        QTest::newRow("no device") << QVariantMap() << QList<double>{} << 0.0 << QList<int>{} << 0 << "—" << false
                                   << "Stereo bind (In 1 + In 2)";
    }

    void infoMapShown()
    {
        QFETCH(QVariantMap, map);
        QFETCH(QList<double>, rates);
        QFETCH(double, currentRate);
        QFETCH(QList<int>, sizes);
        QFETCH(int, currentSize);
        QFETCH(QString, latency);
        QFETCH(bool, bind);
        QFETCH(QString, bindText);

        // The spies are in place before the map is set, because filling and selecting from code
        // must not look like a user's choice.
        PanelSpies spies(m_panel.get());
        m_panel->setASIOInfo(map);
        auto* rateCombo = part<QComboBox>(m_panel.get(), "sampleRateCombo");
        auto* sizeCombo = part<QComboBox>(m_panel.get(), "bufferSizeCombo");
        QCOMPARE(itemData<double>(rateCombo), rates);
        QCOMPARE(itemData<int>(sizeCombo), sizes);
        QCOMPARE(rateCombo->currentData().toDouble(), currentRate);
        QCOMPARE(sizeCombo->currentData().toInt(), currentSize);
        // No current rate has to mean index -1. Otherwise a box left on its first item would show
        // a rate the device never reported.
        QCOMPARE(rateCombo->currentIndex() >= 0, currentRate > 0);
        // A map without a current rate still leaves the box usable, so the user can pick one; only
        // the empty map disables it.
        QCOMPARE(rateCombo->isEnabled(), !map.isEmpty());
        QCOMPARE(text(m_panel.get(), "latencyLabel"), latency);
        QCOMPARE(part<QCheckBox>(m_panel.get(), "stereoBindSwitch")->isChecked(), bind);
        QCOMPARE(part<QCheckBox>(m_panel.get(), "stereoBindSwitch")->text(), bindText);
        QCOMPARE(spies.total(), 0);
    }

    void choiceEmits_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("rate");  // 0: none expected
        QTest::addColumn<int>("size");     // 0: none expected
        // The rows start from liveMap, with 48000 selected at index 1 and 512 at index 2. Down on
        // the rates leads to 96000 and Up to 44100; Up on the sizes leads to 256, while Down has
        // nowhere to go.
        QTest::newRow("next rate") << "sampleRateCombo" << int(Qt::Key_Down) << 96000.0 << 0;
        QTest::newRow("previous rate") << "sampleRateCombo" << int(Qt::Key_Up) << 44100.0 << 0;
        QTest::newRow("smaller buffer") << "bufferSizeCombo" << int(Qt::Key_Up) << 0.0 << 256;
        QTest::newRow("last buffer, nothing below") << "bufferSizeCombo" << int(Qt::Key_Down) << 0.0 << 0;
    }

    void choiceEmits()
    {
        QFETCH(QString, combo);
        QFETCH(int, key);
        QFETCH(double, rate);
        QFETCH(int, size);
        // Set before the spies are made, so that only the key press is counted.
        m_panel->setASIOInfo(liveMap());
        PanelSpies spies(m_panel.get());
        // An arrow key on a closed box moves the selection and reports it as the user's action,
        // unlike setCurrentIndex, which does not emit activated.
        QTest::keyClick(part<QComboBox>(m_panel.get(), combo.toLatin1().constData()), Qt::Key(key));
        QCOMPARE(spies.rate.count(), rate > 0 ? 1 : 0);
        QCOMPARE(spies.buffer.count(), size > 0 ? 1 : 0);
        QCOMPARE(spies.total(), (rate > 0 ? 1 : 0) + (size > 0 ? 1 : 0));
        if (rate > 0)
            QCOMPARE(spies.rate.at(0).at(0).toDouble(), rate);
        // Only the "smaller buffer" row gets here, so the latency can be a fixed text: 256 / 48000
        // s is 5.33 ms.
        if (size > 0) {
            QCOMPARE(spies.buffer.at(0).at(0).toInt(), size);
            // The latency follows the choice at once.
            QCOMPARE(text(m_panel.get(), "latencyLabel"), QStringLiteral("5.33 ms"));
        }
    }

    // QComboBox emits activated even when the user picks the item that is already selected. The
    // panel has to compare with the current value itself, or the host would be asked for a switch
    // that changes nothing.
    void choosingTheCurrentValueAgainEmitsNothing()
    {
        m_panel->setASIOInfo(liveMap());
        PanelSpies spies(m_panel.get());
        for (const char* name : {"sampleRateCombo", "bufferSizeCombo"}) {
            auto* combo = part<QComboBox>(m_panel.get(), name);
            emit combo->activated(combo->currentIndex());
        }
        QCOMPARE(spies.total(), 0);
    }

    // The first value is the opposite of what liveMap sets: safe mode and bind start off, the
    // latency display starts on.
    void switchesEmit_data()
    {
        QTest::addColumn<QString>("name");
        // The text form made by SIGNAL lets a row carry its signal as data, and QSignalSpy accepts
        // that form as well.
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<bool>("first");  // the value of the first click
        QTest::newRow("safe mode") << "safeModeSwitch" << QByteArray(SIGNAL(safeModeStatusChanged(bool))) << true;
        QTest::newRow("latency display") << "latencyDisplaySwitch"
                                         << QByteArray(SIGNAL(ASIOLatencyStatusChanged(bool))) << false;
        QTest::newRow("stereo bind") << "stereoBindSwitch" << QByteArray(SIGNAL(stereoBindStatusChanged(bool))) << true;
    }

    void switchesEmit()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, signal);
        QFETCH(bool, first);
        m_panel->setASIOInfo(liveMap());
        m_panel->show();
        // The clicks go to a real position in the window, so it has to be shown and laid out
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        PanelSpies all(m_panel.get());
        QSignalSpy spy(m_panel.get(), signal.constData());
        auto* box = part<QCheckBox>(m_panel.get(), name.toLatin1().constData());
        // A check box reacts only within its indicator and label. A point near the left edge at
        // half height hits it, where the centre of a box stretched wide could miss.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toBool(), first);
        QCOMPARE(spy.at(1).at(0).toBool(), !first);
        // Two clicks make exactly two signals in total, so a switch triggers none of the others.
        QCOMPARE(all.total(), 2);
    }

    void latencyDisplayChoiceIsKept()
    {
        m_panel->setASIOInfo(liveMap());
        // liveMap has isShowDelayTime true, so the switch starts checked and one click turns it
        // off.
        part<QCheckBox>(m_panel.get(), "latencyDisplaySwitch")->click();
        // The host builds the next information map from this key.
        QCOMPARE(QSettings("Tonebench", "SoundPad").value("asio/statusDisplay").toBool(), false);
    }

    // Setters carry the host's state into the panel, while signals carry the user's choices out.
    // If a setter emitted, the host would receive its own update back as a new request.
    void settersNeverEmit()
    {
        PanelSpies spies(m_panel.get());
        m_panel->setDeviceName("KT40 Live R2");
        m_panel->setDeviceModel(Panelkit::R1);
        m_panel->setASIOInfo(liveMap());
        // Rate, size and all three switches differ from the first map, so the second call really
        // changes every one of these controls. Setting equal values would prove little, since Qt's
        // widgets report only changes.
        QVariantMap other = liveMap();
        other["currentSampleRate"] = 96000.0;
        other["preferredSize"] = 128;
        other["isSafeMode"] = true;
        other["isBind"] = true;
        other["isShowDelayTime"] = false;
        m_panel->setASIOInfo(other);
        m_panel->closeMicMonitor(true);
        m_panel->setOTGMonitorVol(100);
        m_panel->setMic2OTGRecVol(0);
        m_panel->setRateSwitchBusy(true);
        m_panel->setRateSwitchBusy(false);
        m_panel->setStereoRecordingState(true);
        m_panel->setStereoRecordingStateR4(true, true);
        m_panel->setFirmwareUpdateAvailable(true);
        m_panel->setFirmwareUpdateAvailable(false);
        // Clearing empties the lists and drops the selection, which must stay as silent as filling
        // them.
        m_panel->setASIOInfo({});
        QCOMPARE(spies.total(), 0);
    }

    // While the host switches the rate, neither rate nor buffer size may be chosen, and a busy
    // label is shown.
    void busySwitchDisablesTheChoices()
    {
        m_panel->setASIOInfo(liveMap());
        // A child of a hidden window is never visible, so the checks of busyLabel need the panel
        // shown.
        m_panel->show();
        auto* rates = part<QComboBox>(m_panel.get(), "sampleRateCombo");
        auto* sizes = part<QComboBox>(m_panel.get(), "bufferSizeCombo");
        m_panel->setRateSwitchBusy(true);
        QVERIFY(!rates->isEnabled());
        QVERIFY(!sizes->isEnabled());
        QVERIFY(part<QLabel>(m_panel.get(), "busyLabel")->isVisible());
        // A new map during the switch keeps them disabled.
        m_panel->setASIOInfo(liveMap());
        // Setting a map with content normally enables the boxes. The busy state has to take
        // precedence until setRateSwitchBusy(false) is called.
        QVERIFY(!rates->isEnabled());
        // The end of the switch enables both boxes again without another call of setASIOInfo.
        m_panel->setRateSwitchBusy(false);
        QVERIFY(rates->isEnabled());
        QVERIFY(sizes->isEnabled());
        QVERIFY(!part<QLabel>(m_panel.get(), "busyLabel")->isVisible());
    }

    void deviceAndStatesFollowTheHost()
    {
        QCOMPARE(text(m_panel.get(), "deviceNameLabel"), QStringLiteral("No device connected"));
        m_panel->setDeviceName("R2 Studio");
        // The name contains "R2" while the model is R1, which shows that the model label follows
        // setDeviceModel and is not derived from the name.
        m_panel->setDeviceModel(Panelkit::R1);
        QCOMPARE(text(m_panel.get(), "deviceNameLabel"), QStringLiteral("R2 Studio"));
        QCOMPARE(text(m_panel.get(), "deviceModelLabel"), QStringLiteral("R1"));
        // A value outside the enum, here 5, is shown as R2.
        m_panel->setDeviceModel(static_cast<Panelkit::DeviceModel>(5));
        QCOMPARE(text(m_panel.get(), "deviceModelLabel"), QStringLiteral("R2"));

        // Despite the word close in its name, true is shown as "On" and false as "Off".
        m_panel->closeMicMonitor(true);
        m_panel->setOTGMonitorVol(100);
        m_panel->setMic2OTGRecVol(0);
        // The first argument belongs to inputs 1 and 2, the second to inputs 3 and 4.
        m_panel->setStereoRecordingStateR4(false, true);
        QCOMPARE(text(m_panel.get(), "micMonitorState"), QStringLiteral("On"));
        QCOMPARE(text(m_panel.get(), "otgMonitorState"), QStringLiteral("100 %"));
        QCOMPARE(text(m_panel.get(), "micToOtgState"), QStringLiteral("0 %"));
        QCOMPARE(text(m_panel.get(), "recording12State"), QStringLiteral("Idle"));
        QCOMPARE(text(m_panel.get(), "recording34State"), QStringLiteral("Recording"));
        // The setter with one argument acts on the state of inputs 1 and 2, which changes from
        // "Idle" to "Recording".
        m_panel->setStereoRecordingState(true);
        m_panel->closeMicMonitor(false);
        QCOMPARE(text(m_panel.get(), "recording12State"), QStringLiteral("Recording"));
        QCOMPARE(text(m_panel.get(), "micMonitorState"), QStringLiteral("Off"));
    }

    void deviceNameIsPlainText()
    {
        m_panel->setDeviceName("<b>KT40</b>");
        // The default format of a QLabel detects markup and would render the name in bold without
        // its tags. With PlainText the name appears exactly as the device reports it.
        QCOMPARE(part<QLabel>(m_panel.get(), "deviceNameLabel")->textFormat(), Qt::PlainText);
    }

    // Covers both ways a language reaches a panel: an existing one changes its texts in place, and
    // a new one reads the current setting when it is built.
    void languageSwitchRetranslates()
    {
        m_panel->setASIOInfo(liveMap());
        m_panel->setStereoRecordingState(true);
        QCOMPARE(text(m_panel.get(), "titleLabel"), QStringLiteral("Control Panel"));
        // The texts are compared right after the call, without running the event loop, so the
        // change has to be complete when setLanguage returns.
        Panelkit::setLanguage(Panelkit::Chinese);
        QCOMPARE(text(m_panel.get(), "titleLabel"), QStringLiteral("控制面板"));
        // Texts made from values have to be composed again too: the unit of the latency, the
        // recording state and the items of the size box.
        QCOMPARE(text(m_panel.get(), "latencyLabel"), QStringLiteral("10.67 毫秒"));
        QCOMPARE(text(m_panel.get(), "recording12State"), QStringLiteral("录音中"));
        QCOMPARE(part<QComboBox>(m_panel.get(), "bufferSizeCombo")->currentText(), QStringLiteral("512 采样点"));
        QCOMPARE(part<QCheckBox>(m_panel.get(), "safeModeSwitch")->text(), QStringLiteral("安全模式"));
        // The choices survive the switch.
        QCOMPARE(part<QComboBox>(m_panel.get(), "sampleRateCombo")->currentData().toDouble(), 48000.0);

        // A panel made now starts in the language set.
        MainParameterSettingWidget later;
        QCOMPARE(text(&later, "titleLabel"), QStringLiteral("控制面板"));
        // Two panels are alive here, and both have to follow the same call.
        Panelkit::setLanguage(Panelkit::English);
        QCOMPARE(text(m_panel.get(), "titleLabel"), QStringLiteral("Control Panel"));
        QCOMPARE(text(&later, "titleLabel"), QStringLiteral("Control Panel"));
    }

    void firmwareReplies_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QString>("pc");   // empty: no PC report expected
        QTest::addColumn<QString>("otg");  // empty: no OTG report expected
        QTest::newRow("PC 1.2.3") << versionReply(11, {1, 2, 3}) << "1.2.3" << "";
        QTest::newRow("OTG 0.0.7") << versionReply(16, {0, 0, 7}) << "" << "0.0.7";
        // The word 0xFFFF read as a signed 16-bit number is -1, which gives "-1.0.12".
        QTest::newRow("words are signed") << versionReply(11, {0xFFFF, 0, 12}) << "-1.0.12" << "";
        // The three words would fit, but only the start registers 11 and 16 mean a version; 12 is
        // ignored.
        QTest::newRow("other start register") << versionReply(12, {1, 2, 3}) << "" << "";
        // A version needs three words, so a shorter reply reports nothing instead of a partial
        // version.
        QTest::newRow("two words only") << versionReply(11, {1, 2}) << "" << "";
        Portwire::FrameContent random;
        // The same registers 11 to 13 with plausible values, but in the reply to another command.
        // Only replies to a continuous read count.
        random.command = DeviceFrame::RandomRead;
        random.words = {{11, 1}, {12, 2}, {13, 3}};
        QTest::newRow("random-read reply") << DeviceFrame::reply(random) << "" << "";
        QTest::newRow("not a frame") << QByteArray(64, '\x07') << "" << "";
        QTest::newRow("empty") << QByteArray() << "" << "";
    }

    // Most rows expect that nothing happens, which cannot be waited for directly. A second, known
    // reply serves as the marker: its delivery thread starts only after the first has been joined,
    // so the panel handles the two in order.
    void firmwareReplies()
    {
        QFETCH(QByteArray, report);
        QFETCH(QString, pc);
        QFETCH(QString, otg);
        QList<bool> onMainThread;
        connect(m_panel.get(), &MainParameterSettingWidget::pcFirmwareVersionChanged, this,
                [&] { onMainThread << (QThread::currentThread() == qApp->thread()); });
        PanelSpies spies(m_panel.get());
        deliverFromDevice(report);
        // A known reply after it: once that has arrived, so has anything the
        // first one caused.
        deliverFromDevice(versionReply(16, {9, 9, 9}));
        QTRY_VERIFY_WITH_TIMEOUT(!spies.otg.isEmpty() && spies.otg.last().at(0).toString() == "9.9.9", 10000);

        QCOMPARE(spies.pc.count(), pc.isEmpty() ? 0 : 1);
        // The marker is an OTG version itself and always adds one: 1 when the report holds no OTG
        // version, 2 when it does.
        QCOMPARE(spies.otg.count(), otg.isEmpty() ? 1 : 2);
        if (!pc.isEmpty()) {
            QCOMPARE(spies.pc.at(0).at(0).toString(), pc);
            QCOMPARE(text(m_panel.get(), "pcFirmwareLabel"), pc);
            QCOMPARE(onMainThread, QList<bool>{true});
        } else {
            // The label keeps its initial text when no PC version was accepted.
            QCOMPARE(text(m_panel.get(), "pcFirmwareLabel"), QStringLiteral("Unknown"));
        }
        if (!otg.isEmpty())
            QCOMPARE(spies.otg.at(0).at(0).toString(), otg);
        // A device reply leads to version signals and nothing else.
        QCOMPARE(spies.total(), spies.pc.count() + spies.otg.count());
    }

    void everyReplyIsReported()
    {
        // The host forgets the version when the device comes back and waits
        // for the next report, which may carry the same version.
        QSignalSpy pc(m_panel.get(), &MainParameterSettingWidget::pcFirmwareVersionChanged);
        deliverFromDevice(versionReply(11, {1, 2, 3}));
        deliverFromDevice(versionReply(11, {1, 2, 3}));
        // Both replies carry 1.2.3 and two signals are expected, so the panel must not suppress a
        // version it already shows.
        QTRY_COMPARE_WITH_TIMEOUT(pc.count(), 2, 10000);
    }

    // A reply that comes before the first device name is that device's own:
    // it stays when the name comes. Another device clears it.
    void anotherDeviceClearsTheVersions()
    {
        QSignalSpy pc(m_panel.get(), &MainParameterSettingWidget::pcFirmwareVersionChanged);
        deliverFromDevice(versionReply(11, {1, 2, 3}));
        QTRY_COMPARE_WITH_TIMEOUT(pc.count(), 1, 10000);
        // The first name moves the panel from no device to one, which must not count as a change
        // of device.
        m_panel->setDeviceName("KT40 Live R2");
        QCOMPARE(text(m_panel.get(), "pcFirmwareLabel"), QStringLiteral("1.2.3"));
        // Setting the same name again is no change either, so the version stays.
        m_panel->setDeviceName("KT40 Live R2");
        QCOMPARE(text(m_panel.get(), "pcFirmwareLabel"), QStringLiteral("1.2.3"));
        m_panel->setDeviceName("R1 Desk");
        // The label returns to "Unknown", as the old version says nothing about the new device.
        QCOMPARE(text(m_panel.get(), "pcFirmwareLabel"), QStringLiteral("Unknown"));
    }

    // The firmware section's button asks the host for its firmware dialog,
    // and is marked while the host says the server offers a newer firmware,
    // in either language.
    void firmwareButton()
    {
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        auto* button = part<QPushButton>(m_panel.get(), "firmwareUpdateButton");
        QVERIFY(button->isVisible());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Firmware Update"));
        QVERIFY(!button->property("updateAvailable").toBool());

        // The mark has four parts: the text, the tool tip, the dynamic property updateAvailable
        // and the text colour.
        m_panel->setFirmwareUpdateAvailable(true);
        QCOMPARE(button->text(), QStringLiteral("Firmware Update  ● New"));
        QCOMPARE(button->toolTip(), QStringLiteral("A newer PC firmware is available"));
        QVERIFY(button->property("updateAvailable").toBool());
        // The mark is drawn: its colour differs from the plain button's.
        const QColor marked = button->palette().color(QPalette::ButtonText);
        // The suffix is translated along with the button text, so the language switch has to keep
        // the mark and not just set the plain caption.
        Panelkit::setLanguage(Panelkit::Chinese);
        QCOMPARE(button->text(), QStringLiteral("固件升级  ● 新版本"));
        m_panel->setFirmwareUpdateAvailable(false);
        QCOMPARE(button->text(), QStringLiteral("固件升级"));
        // Compared with the colour saved while the mark was on; taking the mark back must restore
        // the plain colour as well as the text.
        QVERIFY(button->palette().color(QPalette::ButtonText) != marked);
        Panelkit::setLanguage(Panelkit::English);

        // Created only now, so that the click alone is counted and not the changes of mark and
        // language before it.
        PanelSpies spies(m_panel.get());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(spies.firmwareUpdate.count(), 1);
        QCOMPARE(spies.total(), 1);
        // The panel stays as it is: the host decides what closes.
        QVERIFY(m_panel->isVisible());
    }

    void closeButtonHidesThePanel()
    {
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        // The button only hides the window here; the object stays alive in m_panel until cleanup
        // destroys it.
        QTest::mouseClick(part<QToolButton>(m_panel.get(), "closeButton"), Qt::LeftButton);
        QVERIFY(!m_panel->isVisible());
    }

private:
    // Made in init and destroyed in cleanup. The tests pass on the raw pointer from get() and
    // never give up ownership.
    std::unique_ptr<MainParameterSettingWidget> m_panel;
};

TB_TEST_MAIN(TestSettingsPanel)
#include "tst_settingspanel.moc"
