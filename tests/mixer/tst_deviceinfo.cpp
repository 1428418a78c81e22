// The device information map, the remembered format's settings keys, the
// buffer-size tables and the latency figures.

#include "TestMain.h"

#include "device/AudioDeviceQuery.h"
#include "device/DeviceInfoMap.h"
#include "device/FormatSettings.h"

#include "SimAudioHal.h"

#include <QSettings>

namespace {

// The base device that the tests adjust before adding it. Rate and buffer size are not set here
// and keep the defaults of DeviceProfile unless a test sets them. Latency and safety offset add up
// to 24 + 16 = 40 frames in each direction, a sum the expected latency figures use.
ahal::DeviceProfile interfaceProfile()
{
    ahal::DeviceProfile p;
    // The infoMap test repeats this uid as a literal when it saves settings and checks the result,
    // so both places must change together.
    p.uid = "KelvoAudio:kt40";
    p.name = "ToneBench 2x2 Live";
    p.manufacturer = "Kelvo Audio";
    p.inputStreams = {2, 2};
    p.outputStreams = {4};
    p.inputLatency = p.outputLatency = 24;
    p.inputSafetyOffset = p.outputSafetyOffset = 16;
    return p;
}

QVariantList ints(std::initializer_list<int> values)
{
    QVariantList list;
    for (int v : values)
        list << v;
    return list;
}

// Integer literals such as 44100 become doubles here, the type that infoMapTypes() expects for the
// entries of the map's rate list.
QVariantList doubles(std::initializer_list<double> values)
{
    QVariantList list;
    for (double v : values)
        list << v;
    return list;
}

} // namespace

// The tests run against SimAudioHal, where a test adds devices, makes single properties fail and
// removes devices again. Each test creates its own HAL, so the stored QSettings are the only state
// they share, and init() empties those.
class TestDeviceInfo : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and before each data row. Without it, the
    // rate of 96000 saved by one infoMap row would still be there for the next row and change its
    // size table.
    void init()
    {
        QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad")).clear();
    }

    void settingsKey_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "KelvoAudio_kt40" << "asio/KelvoAudio_kt40/preferredSize";
        // The uid is trimmed, then the colon, the slash and the backslash (written as two in the
        // literal) each become an underscore. A slash left in the uid would start a further group
        // in QSettings.
        QTest::newRow("separators") << " usb:12/34\\x " << "asio/usb_12_34_x/preferredSize";
        QTest::newRow("empty") << "" << "asio/unknown/preferredSize";
        // Three spaces are trimmed away to nothing, so a blank uid shares the "unknown" key
        // instead of leaving a gap in the path.
        QTest::newRow("blank") << "   " << "asio/unknown/preferredSize";
    }
    void settingsKey()
    {
        QFETCH(QString, uid);
        QFETCH(QString, key);
        QCOMPARE(FormatSettings::deviceSettingsKey(uid, "preferredSize"), key);
    }

    void bufferSizeTables_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        // Each table has nine sizes that double, so the last is 256 times the first: 8 * 256 =
        // 2048, 16 * 256 = 4096 and 32 * 256 = 8192. Higher rates move the whole table up and keep
        // its length.
        QTest::newRow("44100") << 44100.0 << 8 << 2048;
        QTest::newRow("48000") << 48000.0 << 8 << 2048;
        QTest::newRow("88200") << 88200.0 << 16 << 4096;
        QTest::newRow("96000") << 96000.0 << 16 << 4096;
        QTest::newRow("192000") << 192000.0 << 32 << 8192;
    }
    void bufferSizeTables()
    {
        QFETCH(double, rate);
        QFETCH(int, first);
        QFETCH(int, last);
        const QVariantList sizes = DeviceInfoMap::supportedBufferSizes(rate);
        // This check comes first because first() and last() need a list that is not empty, and a
        // failed QCOMPARE leaves the function. Length, first size and the doubling below together
        // fix every entry.
        QCOMPARE(sizes.size(), 9);
        QCOMPARE(sizes.first().toInt(), first);
        QCOMPARE(sizes.last().toInt(), last);
        for (int i = 1; i < sizes.size(); ++i)
            QCOMPARE(sizes[i].toInt(), 2 * sizes[i - 1].toInt());
    }

    void nearestSize_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("nearest");
        // 24 is 8 away from both 16 and 32, and the smaller one wins.
        QTest::newRow("tie goes to the smaller") << 48000.0 << 24 << 16;
        // The same 24 gives 32 here, because the table for 192000 starts at 32. The result depends
        // on the rate's table as well as on the size.
        QTest::newRow("above 96000") << 192000.0 << 24 << 32;
        QTest::newRow("below the list") << 96000.0 << 8 << 16;
        QTest::newRow("in the list") << 96000.0 << 4096 << 4096;
        // Sizes outside the table are clamped to its ends: 0 gives the first entry, 8, and 100000
        // in the last row gives 2048.
        QTest::newRow("zero") << 44100.0 << 0 << 8;
        QTest::newRow("beyond the list") << 48000.0 << 100000 << 2048;
    }
    void nearestSize()
    {
        QFETCH(double, rate);
        QFETCH(int, size);
        QFETCH(int, nearest);
        QCOMPARE(DeviceInfoMap::nearestSize(DeviceInfoMap::supportedBufferSizes(rate), size), nearest);
    }

    void infoMap_data()
    {
        QTest::addColumn<QVariantList>("ranges");      // single-value rate ranges; empty: none listed
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("frames");
        QTest::addColumn<double>("savedRate");         // 0: nothing saved
        QTest::addColumn<int>("savedSize");
        QTest::addColumn<QVariantList>("rates");
        QTest::addColumn<QVariantList>("sizes");
        QTest::addColumn<int>("preferred");
        QTest::newRow("three rates") << doubles({44100, 48000, 96000}) << 48000.0 << 512 << 0.0 << 0
                                     << doubles({44100, 48000, 96000}) << DeviceInfoMap::supportedBufferSizes(48000)
                                     << 512;
        // When the device's rate list can't be read, the current rate becomes the only supported
        // one.
        QTest::newRow("no rate list") << QVariantList() << 48000.0 << 512 << 0.0 << 0 << doubles({48000})
                                      << DeviceInfoMap::supportedBufferSizes(48000) << 512;
        // The saved rate picks the size table, although the device still runs at 48000 and the map
        // reports that as the current rate. The saved size 16 is in the 96000 table, so it
        // replaces the hardware's 512.
        QTest::newRow("saved 96000 and 16") << doubles({44100, 48000, 96000}) << 48000.0 << 512 << 96000.0 << 16
                                            << doubles({44100, 48000, 96000})
                                            << DeviceInfoMap::supportedBufferSizes(96000) << 16;
        // A saved rate that the device doesn't list is ignored and the table follows the current
        // rate. Size 8 shows which table was used: it is in the one for 48000, while the one for
        // 96000 starts at 16.
        QTest::newRow("saved rate not offered") << doubles({44100, 48000}) << 48000.0 << 256 << 96000.0 << 8
                                                << doubles({44100, 48000})
                                                << DeviceInfoMap::supportedBufferSizes(48000) << 8;
        // The table for 96000 starts at 16, so the saved size 8 is dropped and the hardware's 256
        // is preferred.
        QTest::newRow("saved size not in the list") << doubles({48000, 96000}) << 96000.0 << 256 << 0.0 << 8
                                                    << doubles({48000, 96000})
                                                    << DeviceInfoMap::supportedBufferSizes(96000) << 256;
        // The hardware's own size is reported as it is, even when the table lacks it: 480 is
        // neither rounded to 512 nor added to supportedSizes.
        QTest::newRow("hardware size outside the list") << doubles({48000}) << 48000.0 << 480 << 0.0 << 0
                                                        << doubles({48000})
                                                        << DeviceInfoMap::supportedBufferSizes(48000) << 480;
    }
    void infoMap()
    {
        QFETCH(QVariantList, ranges);
        QFETCH(double, rate);
        QFETCH(int, frames);
        QFETCH(double, savedRate);
        QFETCH(int, savedSize);
        QFETCH(QVariantList, rates);
        QFETCH(QVariantList, sizes);
        QFETCH(int, preferred);

        ahal::SimAudioHal hal;
        ahal::DeviceProfile profile = interfaceProfile();
        for (const QVariant& r : ranges)
            profile.availableRates.push_back({r.toDouble(), r.toDouble()});
        profile.nominalRate = rate;
        profile.bufferFrameSize = uint32_t(frames);
        const ahal::ObjectId id = hal.addDevice(profile);
        // An empty ranges column makes the property read fail with an error, so this row covers a
        // failing query and not just a device with an empty list.
        if (ranges.isEmpty())
            hal.failProperty(id, ahal::selector::kAvailableNominalSampleRates, ahal::kUnknownProperty);
        // Both settings have to be stored before build() runs, because it reads them while it
        // fills the map. Zero in either column skips the save, so a row can set the size without
        // the rate.
        if (savedRate > 0)
            FormatSettings::saveSampleRate("KelvoAudio:kt40", savedRate);
        if (savedSize > 0)
            FormatSettings::savePreferredSize("KelvoAudio:kt40", savedSize);

        QString uid;
        // The two flags come back as isSafeMode and isBind. They have different values here so
        // that a swap of the two arguments would show.
        const QVariantMap map = DeviceInfoMap::build(AudioDeviceQuery(hal), id, false, true, "", "Guitar", &uid);
        QCOMPARE(uid, QString("KelvoAudio:kt40"));
        QCOMPARE(map.value("supportedSampleRates").toList(), rates);
        QCOMPARE(map.value("supportedSampleRatesCount").toLongLong(), qlonglong(rates.size()));
        // This stays the device's own rate even in the rows with a saved rate, which affects only
        // the size table and the preferred size.
        QCOMPARE(map.value("currentSampleRate").toDouble(), rate);
        QCOMPARE(map.value("supportedSizes").toList(), sizes);
        QCOMPARE(map.value("supportedSizesCount").toLongLong(), qlonglong(9));
        QCOMPARE(map.value("preferredSize").toInt(), preferred);
        QCOMPARE(map.value("isSafeMode").toBool(), false);
        QCOMPARE(map.value("isBind").toBool(), true);
        // init() has removed the stored asio/statusDisplay, so true is the default when nothing is
        // saved. infoMapTypes() covers a stored false.
        QCOMPARE(map.value("isShowDelayTime").toBool(), true);
        QCOMPARE(map.value("AliasName1").toString(), QString("In 1"));
        QCOMPARE(map.value("AliasName2").toString(), QString("Guitar"));
        QCOMPARE(map.value("deviceId").toString(), QString("KelvoAudio:kt40"));
        // The checks above read twelve different keys, so this one fails when build() gains a key
        // that no check covers.
        QCOMPARE(map.size(), 12);
    }

    // QML, the settings panel and the saved "asio" object read these types.
    void infoMapTypes()
    {
        // The conversions in infoMap(), such as toInt(), would also accept a value stored as
        // another type. The stored type is therefore checked here through typeId(): counts are
        // 64-bit, while the sizes are plain int.
        ahal::SimAudioHal hal;
        const ahal::ObjectId id = hal.addDevice(interfaceProfile());
        QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad")).setValue("asio/statusDisplay", false);
        // The uid output is optional: a null pointer is accepted when the caller doesn't need it.
        const QVariantMap map = DeviceInfoMap::build(AudioDeviceQuery(hal), id, true, false, "", "", nullptr);
        QCOMPARE(map.value("supportedSampleRatesCount").typeId(), int(QMetaType::LongLong));
        QCOMPARE(map.value("supportedSampleRates").typeId(), int(QMetaType::QVariantList));
        QCOMPARE(map.value("supportedSampleRates").toList().first().typeId(), int(QMetaType::Double));
        QCOMPARE(map.value("currentSampleRate").typeId(), int(QMetaType::Double));
        QCOMPARE(map.value("supportedSizes").toList().first().typeId(), int(QMetaType::Int));
        QCOMPARE(map.value("preferredSize").typeId(), int(QMetaType::Int));
        QCOMPARE(map.value("isSafeMode").typeId(), int(QMetaType::Bool));
        QCOMPARE(map.value("isSafeMode").toBool(), true);
        QCOMPARE(map.value("isShowDelayTime").toBool(), false);
        QCOMPARE(map.value("deviceId").typeId(), int(QMetaType::QString));
    }

    void noDeviceGivesAnEmptyMap()
    {
        ahal::SimAudioHal hal;
        QString uid = "unchanged";
        // Object id 0 means no device. The map is then empty and the caller's uid keeps its old
        // value, so callers must look at the map before they use the uid.
        QVERIFY(DeviceInfoMap::build(AudioDeviceQuery(hal), 0, false, false, "", "", &uid).isEmpty());
        QCOMPARE(uid, QString("unchanged"));
    }

    void failedReadsFallBack()
    {
        ahal::SimAudioHal hal;
        ahal::DeviceProfile profile = interfaceProfile();
        // The device runs at 96000 so that the 48000 expected below can only come from the
        // fallback for an unreadable rate.
        profile.nominalRate = 96000;
        const ahal::ObjectId id = hal.addDevice(profile);
        hal.failProperty(id, ahal::selector::kNominalSampleRate, ahal::kUnspecifiedError);
        hal.failProperty(id, ahal::selector::kBufferFrameSize, ahal::kUnspecifiedError);
        const QVariantMap map = DeviceInfoMap::build(AudioDeviceQuery(hal), id, false, false, "", "", nullptr);
        QCOMPARE(map.value("currentSampleRate").toDouble(), 48000.0);
        QCOMPARE(map.value("preferredSize").toInt(), 512);
    }

    void latency_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("latency");
        QTest::addColumn<int>("safety");
        QTest::addColumn<int>("stream");
        QTest::addColumn<bool>("rateFails");
        QTest::addColumn<double>("ms");
        // The figure is buffer, device latency, safety offset and stream latency in frames,
        // divided by the frames per millisecond: (512 + 24 + 16 + 0) / 48 = 11.5. The next row
        // adds a stream latency: (256 + 24 + 16 + 8) / 96 = 304 / 96, about 3.17.
        QTest::newRow("48 kHz, 512") << 48000.0 << 512 << 24 << 16 << 0 << false << 11.5;
        QTest::newRow("96 kHz, 256, stream latency") << 96000.0 << 256 << 24 << 16 << 8 << false << 304.0 / 96.0;
        QTest::newRow("44.1 kHz, 64") << 44100.0 << 64 << 0 << 0 << 0 << false << 64.0 / 44.1;
        // 480 frames at the assumed 48000 take 10 ms. With the device's real rate of 96000 the
        // result would be 5 ms, so the two cases can't be mixed up.
        QTest::newRow("unreadable rate counts as 48000") << 96000.0 << 480 << 0 << 0 << 0 << true << 10.0;
    }
    void latency()
    {
        QFETCH(double, rate);
        QFETCH(int, frames);
        QFETCH(int, latency);
        QFETCH(int, safety);
        QFETCH(int, stream);
        QFETCH(bool, rateFails);
        QFETCH(double, ms);
        ahal::SimAudioHal hal;
        ahal::DeviceProfile profile = interfaceProfile();
        profile.nominalRate = rate;
        profile.bufferFrameSize = uint32_t(frames);
        // Input and output get the same figures, so that one expected value serves both scopes.
        profile.inputLatency = profile.outputLatency = uint32_t(latency);
        profile.inputSafetyOffset = profile.outputSafetyOffset = uint32_t(safety);
        profile.streamLatency = uint32_t(stream);
        const ahal::ObjectId id = hal.addDevice(profile);
        if (rateFails)
            hal.failProperty(id, ahal::selector::kNominalSampleRate, ahal::kUnspecifiedError);
        AudioDeviceQuery query(hal);
        // The query returns a float and the expected value is a double. A quotient such as 304 /
        // 96 has no exact binary form, so the two are compared within a small tolerance.
        QVERIFY(qAbs(query.deviceLatencyMs(id, ahal::Scope::Input) - ms) < 1e-4);
        QVERIFY(qAbs(query.deviceLatencyMs(id, ahal::Scope::Output) - ms) < 1e-4);
    }

    void latencyOfMissingParts()
    {
        ahal::SimAudioHal hal;
        // The query is created before the device is added and is used again after its removal. The
        // expected results need it to read the HAL's present state on each call and not a copy
        // taken at construction.
        AudioDeviceQuery query(hal);
        QCOMPARE(query.deviceLatencyMs(0, ahal::Scope::Input), 0.0f);
        ahal::DeviceProfile profile = interfaceProfile();
        profile.inputStreams.clear();  // no input stream: no stream latency
        profile.streamLatency = 100;
        const ahal::ObjectId id = hal.addDevice(profile);
        // (512 + 24 + 16) / 48 = 11.5, which relies on the profile's default rate and buffer size
        // being 48000 and 512. The stream latency of 100 is left out, as there is no input stream
        // to read it from.
        QCOMPARE(query.deviceLatencyMs(id, ahal::Scope::Input), 11.5f);
        // The output side still has its stream, so the 100 frames count there: 652 / 48 is about
        // 13.58.
        QVERIFY(query.deviceLatencyMs(id, ahal::Scope::Output) > 13.5f);
        hal.removeDevice(id);  // a vanished device reads as nothing
        QCOMPARE(query.deviceLatencyMs(id, ahal::Scope::Input), 0.0f);
    }
};

TB_TEST_GUILESS_MAIN(TestDeviceInfo)
#include "tst_deviceinfo.moc"
