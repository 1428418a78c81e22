// The simulated world: models, plugging order, scenarios, applications.

#include "SimWorld.h"
#include "TestMain.h"
#include "VirtualDriver.h"

#include <QScopeGuard>

#include <atomic>
#include <mutex>

#ifdef TB_TEST_WITH_HID
#include "hid/SimHid.h"
#endif

using namespace simworld;

namespace {

// Records what the HID side saw of the audio side when it was called.
class RecordingHid final : public HidSide
{
public:
    // Both are borrowed. The tests declare the hal and the event list before the world that owns
    // this object, so both are still there while the world is destroyed.
    explicit RecordingHid(ahal::SimAudioHal& hal, QStringList* events) : m_hal(hal), m_events(events) {}
    uint16_t vendorId() const override { return 0x1234; }
    std::string plugPort(const InterfaceSetup& setup, Port port) override
    {
        // A model without an OTG port gets an empty path, with no event recorded and no number
        // used up.
        if (port == Port::Otg && !setup.model.hasOtgPort())
            return {};
        // Looked up at the moment of the call, so the event text fixes the order of the two sides:
        // "absent" while plugging means that the HID port came before the audio device.
        const bool audioThere = m_hal.translateUidToDevice(setup.model.audioDevice(0).uid) != 0;
        const QString name = port == Port::Pc ? "pc" : "otg";
        *m_events << QStringLiteral("hid plug %1 (audio %2)").arg(name, audioThere ? "present" : "absent");
        // Both ports share one counter that is never reset, so a port that comes back has a new
        // path: hid:pc:1 and hid:otg:2 at the plug, then hid:pc:3 when the PC port returns.
        return "hid:" + name.toStdString() + ":" + std::to_string(++m_plugs);
    }
    // One call makes one event, however many paths it carries, so the tests can tell ports removed
    // together from ports removed one by one.
    void unplug(const std::vector<std::string>& paths) override
    {
        QStringList names;
        for (const auto& p : paths)
            names << QString::fromStdString(p);
        *m_events << QStringLiteral("hid unplug %1").arg(names.join(' '));
    }

private:
    ahal::SimAudioHal& m_hal;
    QStringList* m_events;
    int m_plugs = 0;
};

// Keeps the order in which the hal lists its devices; defaultScenario() checks the first and the
// last of them.
std::vector<std::string> deviceNames(ahal::SimAudioHal& hal)
{
    std::vector<std::string> names;
    for (const auto& d : hal.deviceInfos())
        names.push_back(d.profile.name);
    return names;
}

// The first frame of each input channel in one cycle of the device, in
// channel order (counted across the input streams).
std::vector<float> inputFrame(ahal::SimAudioHal& hal, ahal::ObjectId device)
{
    // Guards frame between the callback and the copy made at the end, whichever thread the hal
    // runs the callback on.
    std::mutex m;
    std::vector<float> frame;
    ahal::IoProcId proc = 0;
    const auto read = [&](const ahal::TimeStamp*, const ahal::BufferList* input, const ahal::TimeStamp*,
                          ahal::BufferList*, const ahal::TimeStamp*) {
        std::lock_guard<std::mutex> lock(m);
        // Only the first cycle that brings input counts; later cycles find frame filled and leave
        // it alone.
        if (!frame.empty() || !input)
            return;
        // Samples are interleaved within a buffer, so its first numberChannels floats are its
        // first frame. Two streams of two channels thus give four values, for channels 0 to 3.
        for (uint32_t b = 0; b < input->numberBuffers; ++b) {
            const ahal::Buffer& buffer = input->buffers[b];
            for (uint32_t c = 0; c < buffer.numberChannels; ++c)
                frame.push_back(static_cast<const float*>(buffer.data)[c]);
        }
    };
    // The empty result cannot equal the four values the callers expect, so a failure here shows up
    // in their comparison.
    if (hal.createIOProcIDWithBlock(device, read, proc) != ahal::kNoError)
        return {};
    hal.deviceStart(device, proc);
    hal.advanceFrames(2048, 48000);
    // The block holds m and frame by reference, so it has to be stopped and destroyed before this
    // function returns and they go away.
    hal.deviceStop(device, proc);
    hal.destroyIOProcID(device, proc);
    std::lock_guard<std::mutex> lock(m);
    return frame;
}

} // namespace

// The tests build their own hal, application catalog and world on the stack, the world last
// because it works on the other two and has to be destroyed before them. Tests that care about the
// order of events hand the world a RecordingHid; the others leave it its own HID side, which in
// builds with TB_TEST_WITH_HID shows up in the process-wide SimHid.
class TestSimWorld : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
#ifdef TB_TEST_WITH_HID
        // SimHid is a single instance for the whole process, so devices left plugged by one test
        // would turn up in the lists the next one compares.
        tbhid::SimHid::instance().reset();
#endif
    }

    void defaultScenario()
    {
        ahal::SimAudioHal hal;
        appcat::SimAppCatalog apps;
        SimWorld world(hal, apps);
        QVERIFY(world.apply(Scenario::defaultScenario()));
        const auto names = deviceNames(hal);
        // Seven is the built-in output, the five virtual devices looked up below, and the one
        // plugged interface.
        QCOMPARE(names.size(), size_t(7));
        QCOMPARE(names.front(), std::string("Built-in Output"));
        QCOMPARE(names.back(), std::string("ToneBench 2x2 Live"));
        for (const char* uid : {"ToneBenchStream_UID", "ToneBenchChat_UID", "ToneBenchCustom_UID",
                                "ToneBenchMulti_UID", "ToneBenchMulti_2_UID"})
            QVERIFY2(hal.translateUidToDevice(uid) != 0, uid);
        const ahal::ObjectId iface = world.audioDevice("kt40-live-r2");
        std::string maker;
        hal.manufacturer(iface, maker);
        QCOMPARE(maker, std::string("Kelvo Audio"));
        std::vector<uint32_t> layout;
        hal.streamConfiguration(iface, ahal::Scope::Input, layout);
        // Four inputs as two stereo streams, which is why inputFrame() counts channels across
        // buffers.
        QCOMPARE(layout, (std::vector<uint32_t>{2, 2}));
        int vid = 0, pid = 0;
        // This lookup goes by the device's name and gives the ids of the audio side. They are
        // separate from the HID product ids checked at the end of this test.
        QVERIFY(hal.usbIdsForDeviceName("ToneBench 2x2 Live", vid, pid));
        QCOMPARE(pid, 7);

        std::vector<ahal::ObjectId> processes;
        hal.processObjects(processes);
        QCOMPARE(processes.size(), size_t(2));
        QCOMPARE(apps.executablePath(4242).value(),
                 QString("/Applications/Tone Player.app/Contents/MacOS/Tone Player"));
        QCOMPARE(apps.appPathForBundleId("com.example.radiotuner").value(), QString("/Applications/Radio Tuner.app"));

        // The applications are heard on the built-in output.
        const ahal::ObjectId speakers = hal.translateUidToDevice(VirtualDriver::kUnrelatedUid);
        // Capture has to be on before time moves. The 4800 frames at 48 kHz are a tenth of a
        // second, or 44 full periods of Tone Player's 440 Hz sine.
        hal.enableCapture(speakers, 48000);
        hal.advanceFrames(4800, 48000);
        // Tone Player's sine has amplitude 0.5, so its RMS alone is 0.5 / sqrt(2), about 0.35, and
        // clears the limit of 0.3.
        QVERIFY(hal.captured(speakers).rms(0) > 0.3);

#ifdef TB_TEST_WITH_HID
        const auto hid = tbhid::SimHid::instance().pluggedDevices();
        // One interface, two HID devices: the PC port first, then the OTG port.
        QCOMPARE(hid.size(), size_t(2));
        QCOMPARE(int(hid[0].productId), 0x000E);
        QCOMPARE(int(hid[1].productId), 0x001F);
#endif
    }

    // Takes one interface through a plug, a refused second plug, an unplug and a replug. Since
    // both ports are announced while the audio device is still absent, code woken by the new audio
    // device can find the HID ports already there.
    void plugBringsHidFirstAndUnplugRemovesBoth()
    {
        ahal::SimAudioHal hal;
        appcat::SimAppCatalog apps;
        QStringList events;
        SimWorld world(hal, apps, std::make_unique<RecordingHid>(hal, &events));
        InterfaceSetup setup;
        setup.model = *InterfaceModel::fromKey("kt40-live-r1");
        QVERIFY(world.plug(setup));
        const ahal::ObjectId first = world.audioDevice("kt40-live-r1");
        QVERIFY(first != 0);
        QCOMPARE(events, QStringList({"hid plug pc (audio absent)", "hid plug otg (audio absent)"}));
        QString error;
        QVERIFY(!world.plug(setup, &error));
        QVERIFY(error.contains("already"));

        QVERIFY(world.unplug("kt40-live-r1"));
        // Both paths arrive in a single call, PC before OTG, and are the very strings plugPort()
        // returned.
        QCOMPARE(events.last(), QString("hid unplug hid:pc:1 hid:otg:2"));
        QVERIFY(!world.isPlugged("kt40-live-r1"));
        double rate = 0;
        // An id kept from before the unplug has to be refused, not answered with old values.
        QCOMPARE(hal.nominalSampleRate(first, rate), ahal::kBadObject);
        QVERIFY(!world.unplug("kt40-live-r1", &error));

        QVERIFY(world.plug(setup));
        QVERIFY(world.audioDevice("kt40-live-r1") != first);  // a new id after a replug
    }

    void hidPortsComeAndGoAlone()
    {
        ahal::SimAudioHal hal;
        appcat::SimAppCatalog apps;
        QStringList events;
        SimWorld world(hal, apps, std::make_unique<RecordingHid>(hal, &events));
        InterfaceSetup setup;
        setup.model = *InterfaceModel::fromKey("kt40-live-r2");
        // Without the PC port the OTG port takes number 1, so the PC port plugged later becomes
        // hid:pc:2.
        setup.pcPort = false;
        QVERIFY(world.plug(setup));
        QCOMPARE(events, QStringList{"hid plug otg (audio absent)"});
        const ahal::ObjectId audio = world.audioDevice("kt40-live-r2");
        QVERIFY(world.setHidPort("kt40-live-r2", HidSide::Port::Pc, true));
        QCOMPARE(events.last(), QString("hid plug pc (audio present)"));
        QString error;
        // The port is there already and in the mode asked for, so the call is refused.
        QVERIFY(!world.setHidPort("kt40-live-r2", HidSide::Port::Pc, true, false, &error));
        // A change of mode is accepted on a plugged port: the old path goes first, then the port
        // comes back under a new one, here hid:pc:2 followed by hid:pc:3.
        QVERIFY(world.setHidPort("kt40-live-r2", HidSide::Port::Pc, true, true));  // into update mode
        QCOMPARE(events.mid(events.size() - 2), QStringList({"hid unplug hid:pc:2", "hid plug pc (audio present)"}));
        QVERIFY(world.list().contains("(update mode)"));
        QVERIFY(world.setHidPort("kt40-live-r2", HidSide::Port::Otg, false));
        QCOMPARE(world.hidPaths("kt40-live-r2"), std::vector<std::string>{"hid:pc:3"});
        // The same id as at the start: none of the port changes replaced the audio device.
        QCOMPARE(world.audioDevice("kt40-live-r2"), audio);
        QVERIFY(!world.setHidPort("kt40-lite-r2", HidSide::Port::Pc, true, false, &error));
    }

    // Once its PC side has taken its firmware, an interface in firmware-update
    // mode starts again as after a plug: its audio device goes, the PC port
    // comes back under its normal id, then the audio device under a new id,
    // each announced. The OTG side's firmware changes none of that.
    void takenPcFirmwareStartsTheInterfaceAgain_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("pcUpdatePid");
        QTest::addColumn<int>("otgPid");
        // takeFirmware() picks the port by its product id, so each row carries the id the PC port
        // has in update mode and the one of the OTG port.
        QTest::newRow("live r2") << "kt40-live-r2" << 0x00FF << 0x001F;
        QTest::newRow("live r1") << "kt40-live-r1" << 0x0010 << 0x0012;
    }
    void takenPcFirmwareStartsTheInterfaceAgain()
    {
        QFETCH(QString, model);
        QFETCH(int, pcUpdatePid);
        QFETCH(int, otgPid);
        ahal::SimAudioHal hal;
        appcat::SimAppCatalog apps;
        QStringList events;
        SimWorld world(hal, apps, std::make_unique<RecordingHid>(hal, &events));
        std::atomic<int> listChanges{0};
        const ahal::PropertyAddress devices{ahal::selector::kDevices, ahal::Scope::Global, 0};
        // Captures nothing, so that it converts to a plain listener function; the counter comes in
        // through the data pointer and is atomic because the call may come from another thread.
        const ahal::ListenerProc count = [](ahal::ObjectId, uint32_t, const ahal::PropertyAddress*, void* data) {
            ++*static_cast<std::atomic<int>*>(data);
            return ahal::kNoError;
        };
        QCOMPARE(hal.addPropertyListener(ahal::kSystemObject, devices, count, &listChanges), ahal::kNoError);
        // Declared after the hal, the counter and the world, so it runs before any of them is
        // destroyed, also when a failed check returns early. Without it a late notification could
        // write to a counter that is gone.
        const auto dropListener = qScopeGuard([&] { hal.removePropertyListener(ahal::kSystemObject, devices, count, &listChanges); });
        InterfaceSetup setup;
        setup.model = *InterfaceModel::fromKey(model);
        setup.updateMode = true;
        const std::string uid = setup.model.audioDevice(0).uid;

        QVERIFY(world.plug(setup));
        // Announcements have to be delivered before the counter is read, or the counts below would
        // depend on timing.
        hal.waitNotificationsIdle();
        const ahal::ObjectId before = world.audioDevice(model);
        QVERIFY(before != 0);
        QCOMPARE(listChanges.load(), 1);
        QVERIFY(world.list().contains("pc hid:pc:1 (update mode)"));

        events.clear();
        QString error;
        QVERIFY2(world.takeFirmware(uint16_t(pcUpdatePid), "1.3.0", &error), qPrintable(error));
        hal.waitNotificationsIdle();
        // "audio absent" shows that the old audio device was gone before the PC port returned. No
        // OTG event appears, so that port stayed plugged throughout.
        QCOMPARE(events, QStringList({"hid unplug hid:pc:1", "hid plug pc (audio absent)"}));
        const ahal::ObjectId audio = world.audioDevice(model);
        QVERIFY(audio != 0);
        QVERIFY(audio != before);
        QCOMPARE(hal.translateUidToDevice(uid), audio);
        // One change from the plug, one for the audio device going and one for its return make
        // three.
        QCOMPARE(listChanges.load(), 3);
        double rate = 0;
        QCOMPARE(hal.nominalSampleRate(before, rate), ahal::kBadObject);
        QVERIFY(!world.list().contains("(update mode)"));
        QVERIFY(!world.takeFirmware(uint16_t(pcUpdatePid), "1.3.0", &error));  // that id is gone

        QVERIFY(world.takeFirmware(uint16_t(otgPid), "1.1.2", &error));
        hal.waitNotificationsIdle();
        QCOMPARE(world.audioDevice(model), audio);
        QCOMPARE(listChanges.load(), 3);
        // The plug gave out pc 1 and otg 2, and the restart gave the PC port 3. The OTG port still
        // has 2, so its own firmware did not make it come back as a new device.
        QCOMPARE(world.hidPaths(model), (std::vector<std::string>{"hid:pc:3", "hid:otg:2"}));

        // Plugged again, it stays out of update mode.
        QVERIFY(world.unplug(model));
        // The setup from above still has updateMode set, so the world is asked for one that
        // reflects what has happened since.
        QVERIFY(world.plug(world.replugSetup(setup.model)));
        QVERIFY(!world.list().contains("(update mode)"));
    }

    // What is plugged into an input (a microphone, a tone given with
    // "tbsim signal") stays there while the interface's USB cable comes and
    // goes: the new audio device hears it again, whichever way it came back.
    void inputSignalsStayAcrossAReplug_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("replug") << "replug";
        QTest::newRow("replug in update mode") << "update-mode";
        QTest::newRow("restart after a recovery") << "recovery";
    }
    void inputSignalsStayAcrossAReplug()
    {
        QFETCH(QString, way);
        ahal::SimAudioHal hal;
        appcat::SimAppCatalog apps;
        QStringList events;
        SimWorld world(hal, apps, std::make_unique<RecordingHid>(hal, &events));
        const QString key = "kt40-live-r2";
        // Both sides get the same level, so the value read does not depend on which side of the
        // signal a channel takes. The words are fixed and well formed, hence no check before the
        // dereference.
        const auto dc = [](double level) { return *SignalConfig::fromWords({"dc", QString::number(level), QString::number(level)}, nullptr); };
        InterfaceSetup setup;
        setup.model = *InterfaceModel::fromKey(key);
        // Channels count from 0, so this is the second value of the frame.
        setup.inputs = {{1, dc(0.5)}};  // from the scenario
        // The recovery way needs the interface in update mode from the start, because only then
        // does taken PC firmware restart it.
        setup.updateMode = way == "recovery";
        QVERIFY(world.plug(setup));
        QString error;
        QVERIFY2(world.setInputSignal(key, 0, dc(0.25), &error), qPrintable(error));
        QVERIFY2(world.setInputSignal(key, 0, dc(0.125), &error), qPrintable(error));  // the newest one counts
        QVERIFY(world.setInputSignal(key, 3, dc(-0.5), &error));
        // Channel 0 has 0.125 because the later call replaced 0.25, channel 1 has the 0.5 of the
        // setup, channel 2 was given nothing and is silent, and channel 3 has -0.5. These levels
        // are exact in binary floating point, so comparing for equality works.
        const std::vector<float> given{0.125f, 0.5f, 0.0f, -0.5f};
        const ahal::ObjectId before = world.audioDevice(key);
        QCOMPARE(inputFrame(hal, before), given);

        if (way == "recovery") {
            // Its PC side takes the new firmware and the interface starts again.
            QVERIFY2(world.takeFirmware(setup.model.pcUpdateProductId(), "1.3.0", &error), qPrintable(error));
        } else {
            QVERIFY(world.unplug(key));
            // Only the model is passed in, so the signals, including those set after the plug,
            // have to come from what the world remembers of this interface.
            InterfaceSetup again = world.replugSetup(setup.model);
            again.updateMode = way == "update-mode";
            QVERIFY(world.plug(again));
        }
        hal.waitNotificationsIdle();
        const ahal::ObjectId after = world.audioDevice(key);
        QVERIFY(after != 0);
        QVERIFY(after != before);
        QCOMPARE(inputFrame(hal, after), given);
    }

#ifdef TB_TEST_WITH_HID
    void hidDevicesOfTheModels_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("updateMode");
        QTest::addColumn<QList<int>>("pids");
        QTest::newRow("live r2") << "kt40-live-r2" << false << QList<int>{0x000E, 0x001F};
        QTest::newRow("live r1") << "kt40-live-r1" << false << QList<int>{0x0001, 0x0012};
        // Update mode changes the id of the PC port only, from 0x000E to 0x00FF; the OTG port
        // keeps 0x001F.
        QTest::newRow("live r2 updating") << "kt40-live-r2" << true << QList<int>{0x00FF, 0x001F};
        // A single id, since this model shows no OTG device.
        QTest::newRow("lite r2") << "kt40-lite-r2" << false << QList<int>{0x0004};
    }
    void hidDevicesOfTheModels()
    {
        QFETCH(QString, model);
        QFETCH(bool, updateMode);
        QFETCH(QList<int>, pids);
        ahal::SimAudioHal hal;
        appcat::SimAppCatalog apps;
        SimWorld world(hal, apps);
        InterfaceSetup setup;
        setup.model = *InterfaceModel::fromKey(model);
        setup.updateMode = updateMode;
        QVERIFY(world.plug(setup));
        QList<int> seen;
        for (const auto& d : tbhid::SimHid::instance().pluggedDevices())
            seen << d.productId;
        // Compares the order as well as the ids, so the PC port has to be plugged before the OTG
        // port.
        QCOMPARE(seen, pids);
        QVERIFY(world.unplug(model));
        QVERIFY(tbhid::SimHid::instance().pluggedDevices().empty());
    }
#endif

    void scenarioFiles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty world") << QByteArray(R"({"driverInstalled": false, "unrelatedDevice": false})") << true;
        QTest::newRow("full") << QByteArray(R"({"pacing": "lockstep", "interfaces": [{"model": "kt40-lite-r1",
            "sampleRate": 96000, "bufferSize": 256, "inputs": [{"channel": 0, "signal": {"type": "dc", "left": 0.5, "right": 0.5}}]}],
            "applications": [{"pid": 900, "bundleId": "com.example.x", "name": "X", "signal": {"type": "ramp", "period": 64}}],
            "languages": ["zh-Hans-CN"]})") << true;
        QTest::newRow("not json") << QByteArray("plug kt40") << false;
        QTest::newRow("unknown model") << QByteArray(R"({"interfaces": [{"model": "kt99"}]})") << false;
        QTest::newRow("bad rate") << QByteArray(R"({"interfaces": [{"sampleRate": 12345}]})") << false;
        QTest::newRow("bad buffer") << QByteArray(R"({"interfaces": [{"bufferSize": 4}]})") << false;
        // Two parts, where the versions taken elsewhere in these tests, such as 1.3.0, have three.
        QTest::newRow("bad version") << QByteArray(R"({"interfaces": [{"pcVersion": "1.2"}]})") << false;
        // The pid has to be unique because executablePath() finds an application by it.
        QTest::newRow("same pid twice") << QByteArray(R"({"applications": [{"pid": 5, "name": "A", "signal": {"type": "silence"}},
            {"pid": 5, "name": "B", "signal": {"type": "silence"}}]})") << false;
        QTest::newRow("bad signal") << QByteArray(R"({"applications": [{"pid": 5, "name": "A", "signal": {"type": "noise"}}]})") << false;
 QTest::newRow("renamed interface") << QByteArray(R"({"interfaces": [{"model": "kt40-live-r2", "audioName": "R2 Studio"}]})") << true;
        QTest::newRow("slow rate switch") << QByteArray(R"({"rateApplyDelayMs": 400})") << true;
        QTest::newRow("bad rate switch delay") << QByteArray(R"({"rateApplyDelayMs": -1})") << false;
        QTest::newRow("bad pacing") << QByteArray(R"({"pacing": "fast"})") << false;
    }
    void scenarioFiles()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QString error;
        const auto scenario = Scenario::fromJson(json, &error);
        QCOMPARE(scenario.has_value(), valid);
        // Success leaves the error text empty and a refusal has to fill it, so a caller can show a
        // reason for every row refused here.
        QCOMPARE(error.isEmpty(), valid);
        if (!valid)
            return;
        ahal::SimAudioHal hal;
        appcat::SimAppCatalog apps;
        SimWorld world(hal, apps);
        // Parsing is only half of it: a valid scenario also has to be accepted by a fresh world.
        QVERIFY(world.apply(*scenario, &error));
    }

    void scenarioDescribesTheWorld()
    {
        const auto scenario = Scenario::fromJson(R"({"pacing": "lockstep", "driverInstalled": false,
            "interfaces": [{"model": "kt40-lite-r1", "sampleRate": 96000, "bufferSize": 256,
                            "inputs": [{"channel": 1, "signal": {"type": "dc", "left": 0.5, "right": 0.5}}]}],
            "languages": ["zh-Hans-CN", "en"]})", nullptr);
        QVERIFY(scenario);
        // "lockstep" pacing turns real time off, leaving it to the test to move the clock.
        QVERIFY(!scenario->realTime);
        ahal::SimAudioHal hal;
        appcat::SimAppCatalog apps;
        SimWorld world(hal, apps);
        QVERIFY(world.apply(*scenario));
        QCOMPARE(hal.translateUidToDevice("ToneBenchStream_UID"), ahal::kUnknownObject);
        const ahal::ObjectId dev = world.audioDevice("kt40-lite-r1");
        double rate = 0;
        hal.nominalSampleRate(dev, rate);
        QCOMPARE(rate, 96000.0);
        std::string name;
        hal.objectName(dev, name);
        QCOMPARE(name, std::string("ToneBench 2x2"));
        // The order of the scenario is kept, since it is an order of preference.
        QCOMPARE(apps.preferredLanguages(), QStringList({"zh-Hans-CN", "en"}));
    }

    void renamedInterfaceKeepsItsRegistryEntry()
    {
        const auto scenario = Scenario::fromJson(R"({"interfaces": [{"model": "kt40-live-r1", "audioName": "R1 Studio"}]})", nullptr);
        QVERIFY(scenario);
        ahal::SimAudioHal hal;
        appcat::SimAppCatalog apps;
        SimWorld world(hal, apps);
        QVERIFY(world.apply(*scenario));
        std::string name;
        hal.objectName(world.audioDevice("kt40-live-r1"), name);
        QCOMPARE(name, std::string("R1 Studio"));
        int vid = 0, pid = 0;
        // The entry is found under the new name, without regard to case: the device is called "R1
        // Studio" and is looked up as "r1 studio". The product id is the 7 that defaultScenario()
        // finds as well.
        QVERIFY(hal.usbIdsForDeviceName("r1 studio", vid, pid));
        QCOMPARE(pid, 7);
    }

    // Names the same application in three ways: by its name, by its pid and by its bundle id.
    void applicationsStartAndStop()
    {
        ahal::SimAudioHal hal;
        appcat::SimAppCatalog apps;
        SimWorld world(hal, apps);
        QVERIFY(world.apply(Scenario::defaultScenario()));
        QVERIFY(world.stopApplication("Tone Player"));
        std::vector<ahal::ObjectId> processes;
        hal.processObjects(processes);
        QCOMPARE(processes.size(), size_t(1));
        QVERIFY(!apps.executablePath(4242).has_value());
        QString error;
        QVERIFY(!world.stopApplication("Tone Player", &error));
        // A stopped application remains known to the world, so its old pid is enough to start it
        // again, although the catalog no longer has a path for it.
        QVERIFY(world.startApplication("4242"));
        hal.processObjects(processes);
        // The vector is reused and its contents are replaced by the call; had the two processes
        // been appended to the one from before, the size would be 3.
        QCOMPARE(processes.size(), size_t(2));
        QVERIFY(!world.startApplication("com.example.toneplayer", &error));
        // This reason, rather than one about an unknown application, shows that the bundle id led
        // to Tone Player.
        QVERIFY(error.contains("running already"));
        QVERIFY(world.list().contains("\"Tone Player\"  playing sine 440 Hz 0.5 -> BuiltInSpeakerDevice"));
    }

    void outsideRateChange()
    {
        ahal::SimAudioHal hal;
        appcat::SimAppCatalog apps;
        SimWorld world(hal, apps);
        QVERIFY(world.apply(Scenario::defaultScenario()));
        // With no delay the new rate can be read at the end without waiting for a slow switch,
        // which a scenario can ask for with rateApplyDelayMs.
        hal.setRateApplyDelay(std::chrono::milliseconds(0));
        // Takes a device UID here and a model key in the calls below.
        QVERIFY(world.setRate("ToneBenchMulti_UID", 96000));
        QString error;
        // An interface that is plugged, so it is the rate itself that is refused.
        QVERIFY(!world.setRate("kt40-live-r2", 12345, &error));
        QVERIFY(!world.setRate("kt40-lite-r2", 48000, &error));  // not plugged
        hal.waitNotificationsIdle();
        double rate = 0;
        hal.nominalSampleRate(hal.translateUidToDevice("ToneBenchMulti_2_UID"), rate);
        QCOMPARE(rate, 96000.0);  // tied to the other multi-channel device
    }
};

TB_TEST_GUI_MAIN(TestSimWorld)
#include "tst_simworld.moc"
