/*
 * Plugs simulated HID devices into the process-wide tbhid::SimHid and takes them out again, one
 * device per port of an interface. The two ports are tied together by a serial number derived from
 * the model key: the port plugged second finds the first one by it and adopts its registers, so a
 * version written through one path is seen through the other. Without TB_SIM_WITH_HID the methods
 * are stubs: no path, no effect, only a fixed vendor id.
 */
#include "SimHidSide.h"

#ifdef TB_SIM_WITH_HID
#include "hid/HidVendor.h"
#include "hid/SimHid.h"
#endif

#include <QStringList>

namespace simworld {

HidSide::~HidSide() = default;

// The default drops the call, so a HidSide that keeps no versions need not override it.
void HidSide::setFirmwareVersion(const std::string&, Port, const QString&) {}

#ifdef TB_SIM_WITH_HID

namespace {

// Missing or non-numeric parts become 0, because value() yields an empty string past the end:
// "1.2" reads as 1, 2, 0.
void version(const QString& text, int* major, int* minor, int* patch)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    *major = parts.value(0).toInt();
    *minor = parts.value(1).toInt();
    *patch = parts.value(2).toInt();
}

tbhid::SimDeviceProfile hidProfile(uint16_t vid, uint16_t pid, const InterfaceModel& model, bool otg, const QString& serial)
{
    tbhid::SimDeviceProfile s;
    s.vendorId = vid;
    s.productId = pid;
    s.manufacturer = L"Kelvo Audio";
    s.product = (model.displayName() + (otg ? QStringLiteral(" OTG") : QString())).toStdWString();
    s.serialNumber = serial.toStdWString();
    s.interfaceNumber = otg ? 1 : 0;
    return s;
}

} // namespace

uint16_t SimHidSide::vendorId() const
{
    return tbhid::makerVendorId();
}

std::string SimHidSide::plugPort(const InterfaceSetup& setup, Port port)
{
    // Both ports of one interface answer from the same registers.
    auto registers = std::make_shared<tbhid::RegisterMap>();
    int major = 0, minor = 0, patch = 0;
    version(setup.pcVersion, &major, &minor, &patch);
    registers->setPcVersion(major, minor, patch);
    version(setup.otgVersion, &major, &minor, &patch);
    registers->setOtgVersion(major, minor, patch);
    const QString serial = QStringLiteral("SIM-%1").arg(setup.model.key().toUpper());
    auto& hid = tbhid::SimHid::instance();
    // The versions from the setup count only while no port of this interface is plugged. Otherwise
    // the registers already in use replace the new map, together with the versions they hold.
    for (const auto& info : hid.pluggedDevices()) {
        if (info.serialNumber == serial.toStdWString()) {
            if (auto shared = hid.registers(info.path)) {
                registers = shared;
                break;
            }
        }
    }
    if (port == Port::Pc) {
        const uint16_t pid = setup.updateMode ? setup.model.pcUpdateProductId() : setup.model.pcProductId();
        return hid.plug(hidProfile(vendorId(), pid, setup.model, false, serial), registers);
    }
    // The empty path tells the caller that no device was plugged.
    if (!setup.model.hasOtgPort())
        return {};
    return hid.plug(hidProfile(vendorId(), setup.model.otgProductId(), setup.model, true, serial), registers);
}

void SimHidSide::unplug(const std::vector<std::string>& paths)
{
    for (const auto& p : paths)
        tbhid::SimHid::instance().unplug(p);
}

void SimHidSide::setFirmwareVersion(const std::string& path, Port side, const QString& text)
{
    // Both ports of an interface share these registers.
    const auto registers = tbhid::SimHid::instance().registers(path);
    if (!registers)
        return;
    int major = 0, minor = 0, patch = 0;
    version(text, &major, &minor, &patch);
    if (side == Port::Pc)
        registers->setPcVersion(major, minor, patch);
    else
        registers->setOtgVersion(major, minor, patch);
}

#else

// Without the HID layer in the tree only the audio side exists.
uint16_t SimHidSide::vendorId() const
{
    return 0x3C5A;
}

std::string SimHidSide::plugPort(const InterfaceSetup&, Port)
{
    return {};
}

void SimHidSide::unplug(const std::vector<std::string>&) {}

void SimHidSide::setFirmwareVersion(const std::string&, Port, const QString&) {}

#endif

} // namespace simworld
