#pragma once

// The KT40 models as the computer sees them: "KT40 Lite" and "KT40 Live",
// each in the hardware revisions R1 and R2, with their audio device and
// their HID devices (the PC port, the OTG port, and the firmware-update
// ids of the PC port).

#include "DeviceProfile.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace simworld {

class InterfaceModel
{
public:
    enum class Kind { Lite, Live };
    enum class Revision { R1, R2 };

    InterfaceModel(Kind kind = Kind::Live, Revision revision = Revision::R2);

    // "kt40-live-r2", "kt40-lite-r1", ...; the revision may be left out (R2).
    static std::optional<InterfaceModel> fromKey(const QString& key);
    QString key() const;
    QString displayName() const;  // "KT40 Live R2"

    Kind kind() const { return m_kind; }
    Revision revision() const { return m_revision; }

    // The audio device: name, maker, USB ids in the IO registry, four inputs
    // (In 1 and In 2, OTG left and right) in two streams, four outputs.
    ahal::DeviceProfile audioDevice(uint16_t vendorId) const;
    uint16_t usbProductId() const;
    uint16_t pcProductId() const;
    uint16_t pcUpdateProductId() const;
    uint16_t otgProductId() const;
    bool hasOtgPort() const;

private:
    Kind m_kind;
    Revision m_revision;
};

} // namespace simworld
