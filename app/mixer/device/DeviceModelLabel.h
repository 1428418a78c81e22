#pragma once

#include <QString>

// The model label of an audio device ("KT40 Lite", "KT40 Live", "R2", "R1"),
// from what the system reports of it; empty for any other device. The label
// names the interface in the window and names its configuration folder.
class DeviceModelLabel
{
public:
    DeviceModelLabel() = delete;

    // Any thread. Text tests ignore case. makerVendorId is the maker's USB
    // vendor id (the one setting the HID side matches too).
    static QString modelName(const QString& name, const QString& maker, int vendorId, int productId,
                             int makerVendorId);
    // The same with the program's vendor id setting.
    static QString modelName(const QString& name, const QString& maker, int vendorId, int productId);
};
