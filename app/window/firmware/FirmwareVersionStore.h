#pragma once

#include <QString>

// The firmware versions last seen per device, in the program's settings
// store under "firmware/<device id>/" ("pcVersion", "otgVersion"), so the
// menu can show a version when the device does not answer. Main thread.
class FirmwareVersionStore
{
public:
    FirmwareVersionStore() = delete;

    // "firmware/" + the device id as one key level + "/".
    static QString keyPrefix(const QString& deviceId);
    static QString savedPcVersion(const QString& deviceId);
    // Writes each version that is not empty, then syncs.
    static void save(const QString& deviceId, const QString& pcVersion, const QString& otgVersion);
};
