// libPortwire's readers of the bytes the interface sends: the reply and
// request frame readers, the random and continuous record parsers, the device
// manager's raw-report entry, and the receive path from an input report to
// the data callback whose bytes the firmware dialog and the settings panel read.
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "basicDCHIDManager.h"
#include "hid/SimHid.h"
#include "portwire/DataContinuous.h"
#include "portwire/DataRandom.h"
#include "portwire/DeviceFrame.h"
#include "portwire/MakerVendorId.h"

#include <climits>
#include <string>
#include <vector>

using namespace Portwire;

namespace {

// The device manager with its raw-report entry (the path a device's own
// report callback takes) opened to the target.
class Manager : public basicDCHIDManager
{
public:
    using CHID_DeviceManager::AnalyseRawData;
};

// One simulated KT40 Live opened by the manager for the whole run.
struct Rig
{
    Manager manager;
    std::string path;
    QByteArray delivered;

    Rig()
    {
        tbhid::SimDeviceProfile profile;
        profile.vendorId = makerVendorId();
        profile.productId = 14;
        profile.manufacturer = L"Kelvo Audio";
        profile.product = L"KT40 Live R2";
        path = tbhid::SimHid::instance().plug(profile);
        std::string writable = path;
        TB_FUZZ_CHECK(manager.PathConnectDevice(writable.data(), 0));
        manager.SetDataCallback([this](uint8_t* data, int length) {
            delivered = QByteArray(reinterpret_cast<const char*>(data), length);
        });
    }
};

void readReply(const QByteArray& report)
{
    const auto reply = DeviceFrame::parseReply(report);
    if (!reply)
        return;
    // As many pairs as one report can carry, as many values as the count names.
    TB_FUZZ_CHECK(reply->words.size() <= (DeviceFrame::MaxFrameLength - 7) / 4);
    TB_FUZZ_CHECK(reply->values.size() <= reply->count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tbfuzz::init(tbfuzz::App::Core);
    static Rig* const rig = new Rig;
    if (size > INT_MAX)
        return 0;
    const int length = int(size);

    const QByteArray report = tbfuzz::bytes(data, size);
    readReply(report);
    if (const auto request = DeviceFrame::parseRequest(report))
        TB_FUZZ_CHECK(request->length <= DeviceFrame::MaxFrameLength && request->length <= report.size());

    DataRandom random;
    if (ParseDataRandom(data, length, random)) {
        std::vector<uint8_t> out(size + 8);
        int capacity = int(out.size());
        random.toData(out.data(), capacity);
    }
    DataContinuous continuous;
    if (ParseDataContinuous(data, length, continuous)) {
        std::vector<uint8_t> out(size + 8);
        int capacity = int(out.size());
        continuous.toData(out.data(), capacity);
    }

    // The raw-report entry takes a writable buffer of exactly the bytes received.
    std::vector<uint8_t> raw(data, data + size);
    rig->manager.AnalyseRawData(raw.data(), length, rig->path.c_str());

    // The receive path: the report as the device sends it, read as the receive thread reads it.
    rig->delivered.clear();
    if (tbhid::SimHid::instance().injectReport(rig->path, std::vector<uint8_t>(data, data + size))) {
        rig->manager.receiveData(false);
        if (!rig->delivered.isEmpty())
            readReply(rig->delivered);
    }
    return 0;
}
