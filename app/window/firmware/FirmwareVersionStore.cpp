/*
 * Reads and writes the versions under keys that both sides build with keyPrefix, so reading finds
 * what save wrote.
 */
#include "FirmwareVersionStore.h"

#include "SettingsStore.h"

QString FirmwareVersionStore::keyPrefix(const QString& deviceId)
{
    return QStringLiteral("firmware/%1/").arg(SettingsStore::deviceKeyPart(deviceId));
}

QString FirmwareVersionStore::savedPcVersion(const QString& deviceId)
{
    return SettingsStore::open().value(keyPrefix(deviceId) + QStringLiteral("pcVersion")).toString();
}

void FirmwareVersionStore::save(const QString& deviceId, const QString& pcVersion, const QString& otgVersion)
{
    QSettings settings = SettingsStore::open();
    const QString prefix = keyPrefix(deviceId);
    // Skipping an empty version keeps the one saved earlier, so a call with only one version does
    // not erase the other.
    if (!pcVersion.isEmpty())
        settings.setValue(prefix + QStringLiteral("pcVersion"), pcVersion);
    if (!otgVersion.isEmpty())
        settings.setValue(prefix + QStringLiteral("otgVersion"), otgVersion);
    settings.sync();
}
