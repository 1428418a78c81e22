#pragma once

#include <QSettings>
#include <QString>

// The program's small settings store (organisation "Tonebench", application
// "SoundPad"): per-device formats, the sound pad's volumes, the firmware
// versions per device and the like. The settings panel and sound pad library
// writes its own keys into the same store. Main thread.
class SettingsStore
{
public:
    SettingsStore() = delete;

    static QSettings open();

    // A device's UID or id as one level of a key: trimmed, "unknown" when
    // empty, with "/", "\" and ":" turned into "_".
    static QString deviceKeyPart(const QString& deviceId);
};
