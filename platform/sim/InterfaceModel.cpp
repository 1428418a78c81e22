/*
 * Derives the key, display name, product ids and audio device of a model from just its kind and
 * revision. fromKey compares its input with what key builds for each combination, so the key
 * format is written down only once.
 */
#include "InterfaceModel.h"

namespace simworld {

InterfaceModel::InterfaceModel(Kind kind, Revision revision) : m_kind(kind), m_revision(revision) {}

std::optional<InterfaceModel> InterfaceModel::fromKey(const QString& key)
{
    const QString k = key.trimmed().toLower();
    for (Kind kind : {Kind::Lite, Kind::Live})
        for (Revision rev : {Revision::R1, Revision::R2}) {
            const InterfaceModel m(kind, rev);
            // Cutting three characters removes "-r2", so " KT40-Live" finds the Live R2, while an
            // R1 has to be named in full.
            if (k == m.key() || (rev == Revision::R2 && k == m.key().chopped(3)))
                return m;
        }
    return std::nullopt;
}

QString InterfaceModel::key() const
{
    return QStringLiteral("kt40-%1-%2")
        .arg(m_kind == Kind::Lite ? "lite" : "live")
        .arg(m_revision == Revision::R1 ? "r1" : "r2");
}

QString InterfaceModel::displayName() const
{
    return QStringLiteral("KT40 %1 %2")
        .arg(m_kind == Kind::Lite ? "Lite" : "Live")
        .arg(m_revision == Revision::R1 ? "R1" : "R2");
}

uint16_t InterfaceModel::usbProductId() const
{
    return m_kind == Kind::Lite ? 4 : 7;
}

uint16_t InterfaceModel::pcProductId() const
{
    if (m_revision == Revision::R1)
        return m_kind == Kind::Lite ? 0x0002 : 0x0001;
    return m_kind == Kind::Lite ? 0x0004 : 0x000E;
}

// Depends on the revision alone: in update mode, a Lite and a Live of the same revision show the
// same id.
uint16_t InterfaceModel::pcUpdateProductId() const
{
    return m_revision == Revision::R1 ? 0x0010 : 0x00FF;
}

// Returns an id for a Lite too, so hasOtgPort has to be asked first.
uint16_t InterfaceModel::otgProductId() const
{
    return m_revision == Revision::R1 ? 0x0012 : 0x001F;
}

bool InterfaceModel::hasOtgPort() const
{
    return m_kind == Kind::Live;
}

ahal::DeviceProfile InterfaceModel::audioDevice(uint16_t vendorId) const
{
    ahal::DeviceProfile s;
    s.name = m_kind == Kind::Lite ? "ToneBench 2x2" : "ToneBench 2x2 Live";
    s.manufacturer = "Kelvo Audio";
    // The key makes the uid differ between models, while the name above is the same for both
    // revisions.
    s.uid = "KelvoAudio:" + key().toStdString();
    s.kind = ahal::DeviceProfile::Kind::Physical;
    s.inputStreams = {2, 2};
    s.outputStreams = {4};
    s.nominalRate = 48000;
    s.bufferFrameSize = 512;
    s.minBufferFrameSize = 8;
    s.maxBufferFrameSize = 8192;
    s.inputLatency = s.outputLatency = 24;
    s.inputSafetyOffset = s.outputSafetyOffset = 16;
    s.streamLatency = 0;
    // The ids sit on the USB device two levels above the audio service.
    s.usb = ahal::DeviceProfile::UsbRecord{s.name, vendorId, usbProductId(), 2};
    s.clockOrder = 1;
    return s;
}

} // namespace simworld
