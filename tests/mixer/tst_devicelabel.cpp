// Which audio device is the interface, and under which model label.

#include "TestMain.h"

#include "device/AudioDeviceQuery.h"
#include "device/DeviceModelLabel.h"

#include "SimAudioHal.h"
#include "VirtualDriver.h"

namespace {

// Checks how a device's name, maker and USB ids decide its model label, and how AudioDeviceQuery
// applies that rule to the devices of a simulated audio system. The table test calls
// DeviceModelLabel::modelName directly, with kMaker as the vendor id to match. The other tests put
// profiles built by device() into a SimAudioHal and query it. Each of them declares its own hal
// before the query that refers to it, so no device or injected fault carries over.
constexpr int kMaker = 0x3C5A;

ahal::DeviceProfile device(const std::string& uid, const std::string& name, const std::string& maker,
                           int usbVendor = 0, int usbProduct = 0)
{
    ahal::DeviceProfile p;
    p.uid = uid;
    p.name = name;
    p.manufacturer = maker;
    p.inputStreams = {2, 2};
    p.outputStreams = {4};
    // One nonzero id is enough to get a USB record; with both at 0 the profile has none. The
    // record repeats the device name, the key readUsbIds() looks up.
    if (usbVendor || usbProduct)
        p.usb = ahal::DeviceProfile::UsbRecord{name, usbVendor, usbProduct, 3};
    return p;
}

} // namespace

class TestDeviceLabel : public QObject
{
    Q_OBJECT

private slots:
    void modelLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("maker");
        QTest::addColumn<int>("vendorId");
        QTest::addColumn<int>("productId");
        QTest::addColumn<QString>("label");
        QTest::newRow("2x2 Live, other ids") << "ToneBench 2x2 Live" << "KELVO Audio" << 0x1111 << 7 << "KT40 Live";
        // Vendor kMaker with product 4 gives Lite although the name says Live.
        QTest::newRow("Lite product id wins over the name")
            << "ToneBench 2x2 Live" << "Kelvo Audio" << kMaker << 4 << "KT40 Lite";
        // Product 4 counts only together with the vendor id kMaker; under 0x1111 the name decides
        // again.
        QTest::newRow("product 4 of another vendor")
            << "ToneBench 2x2 Live" << "Kelvo Audio" << 0x1111 << 4 << "KT40 Live";
        QTest::newRow("2x2 without ids") << "ToneBench 2x2" << "Kelvo" << 0 << 0 << "KT40 Lite";
        QTest::newRow("name in lower case") << "tonebench 2X2 live" << "kelvo" << 0 << 0 << "KT40 Live";
        QTest::newRow("r2 prefix") << "r2 Studio" << "Kelvo Audio" << 0 << 0 << "R2";
        QTest::newRow("exactly R1") << "R1" << "Kelvo Audio" << 0 << 0 << "R1";
        QTest::newRow("R1 of another maker") << "R1" << "Other" << 0 << 0 << "";
        // Names match by prefix without regard to case, and the label comes back in its own
        // spelling, not the device's.
        QTest::newRow("model name prefix") << "KT40 LIVEx" << "Kelvo" << 0 << 0 << "KT40 Live";
        QTest::newRow("KT40 Lite name") << "KT40 Lite" << "Kelvo" << 0 << 0 << "KT40 Lite";
        QTest::newRow("R2 inside the name only") << "Studio R2" << "Kelvo" << 0 << 0 << "";
        QTest::newRow("virtual driver device") << "ToneBench Stream" << "Kelvo Virtual" << 0 << 0 << "";
        // Vendor and product ids do not make up for an empty maker.
        QTest::newRow("no maker") << "ToneBench 2x2 Live" << "" << kMaker << 7 << "";
    }
    void modelLabel()
    {
        QFETCH(QString, name);
        QFETCH(QString, maker);
        QFETCH(int, vendorId);
        QFETCH(int, productId);
        QFETCH(QString, label);
        QCOMPARE(DeviceModelLabel::modelName(name, maker, vendorId, productId, kMaker), label);
    }

    void usbIdsComeFromTheRegistryByName()
    {
        ahal::SimAudioHal hal;
        hal.addDevice(device("a", "ToneBench 2x2", "Kelvo", kMaker, 4));
        AudioDeviceQuery query(hal);
        int vid = -1, pid = -1;
        QVERIFY(query.readUsbIds("TONEBENCH 2X2", vid, pid));
        QCOMPARE(vid, kMaker);
        QCOMPARE(pid, 4);
        // A failed lookup must reset both ids to 0, not leave kMaker and 4 from the call before.
        QVERIFY(!query.readUsbIds("Speakers", vid, pid));
        QCOMPARE(vid, 0);
        QCOMPARE(pid, 0);
    }

    // Unrelated devices, the virtual driver and an R2 under another name:
    // the first labelled device in system order is the interface.
    void firstLabelledDeviceWins()
    {
        ahal::SimAudioHal hal;
        AudioDeviceQuery query(hal);
        hal.addDevice(simworld::VirtualDriver::unrelatedDevice());
        for (const auto& profile : simworld::VirtualDriver::devices())
            hal.addDevice(profile);
        // The query was made before the devices were added, so it has to read the list when asked.
        // Id 0 means that no device was found.
        QCOMPARE(query.findConnectedDevice(), ahal::ObjectId(0));
        QCOMPARE(query.findConnectedDeviceLabel(), QString());

        const ahal::ObjectId live = hal.addDevice(device("live", "ToneBench 2x2 Live", "Kelvo Audio", kMaker, 7));
        // Position 0 puts this device ahead of the one added earlier, so the expected answer shows
        // that list order decides, not age.
        const ahal::ObjectId r2 = hal.addDevice(device("r2", "R2 Studio", "Kelvo Audio"), 0);
        QCOMPARE(query.findConnectedDevice(), r2);
        QCOMPARE(query.findConnectedDeviceLabel(), QString("R2"));

        hal.removeDevice(r2);
        QCOMPARE(query.findConnectedDevice(), live);
        QCOMPARE(query.findConnectedDeviceLabel(), QString("KT40 Live"));
    }

    void failedReadsGiveNoLabel()
    {
        ahal::SimAudioHal hal;
        AudioDeviceQuery query(hal);
        const ahal::ObjectId live = hal.addDevice(device("live", "ToneBench 2x2 Live", "Kelvo Audio", kMaker, 7));
        // The ids and the name would still fit, but without a readable maker there is no label and
        // so no device.
        hal.failProperty(live, ahal::selector::kManufacturer, ahal::kUnspecifiedError);
        QCOMPARE(query.findConnectedDevice(), ahal::ObjectId(0));
        hal.clearFaults();
        hal.failProperty(ahal::kSystemObject, ahal::selector::kDevices, ahal::kUnspecifiedError);
        QCOMPARE(query.findConnectedDeviceLabel(), QString());
        hal.clearFaults();
        // The same query object finds the device once the faults are gone, so a failure is not
        // remembered.
        QCOMPARE(query.findConnectedDevice(), live);
    }

    void longNamesAreCutAtACharacterBoundary()
    {
        ahal::SimAudioHal hal;
        AudioDeviceQuery query(hal);
        const std::string name = std::string(510, 'a') + "\xC3\xA9" + "tail";  // "é" straddles byte 511
        const ahal::ObjectId id = hal.addDevice(device("long", name, "Other"));
        const QString read = query.objectString(id, ahal::selector::kName);
        // Half of the two-byte character would decode to a replacement character and raise both
        // sizes, so 510 shows that it was dropped whole.
        QCOMPARE(read.size(), 510);
        QCOMPARE(read.toUtf8().size(), 510);
    }
};

TB_TEST_GUILESS_MAIN(TestDeviceLabel)
#include "tst_devicelabel.moc"
