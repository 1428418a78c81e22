#pragma once

#include "AudioDeviceQuery.h"

#include <QVariantList>
#include <QVariantMap>

// The device information map the settings panel shows and the per-device
// configuration keeps as "asio": supported rates and buffer sizes, the
// current choice, the safe-mode, latency-display and stereo-bind flags, the
// input names and the device's UID. Main thread.
class DeviceInfoMap
{
public:
    DeviceInfoMap() = delete;

    // An empty map for device 0. *deviceUid receives the device's UID, the
    // key of its saved rate and size, which the map takes into account.
    static QVariantMap build(const AudioDeviceQuery& query, ahal::ObjectId device, bool isSafeMode, bool isBind,
                             const QString& aliasName1, const QString& aliasName2, QString* deviceUid);

    // The buffer sizes offered at a rate (nine, ascending), as int variants.
    static QVariantList supportedBufferSizes(double rate);
    // The entry of sizes nearest to size; on equal distance the earlier one.
    // size itself when sizes is empty.
    static int nearestSize(const QVariantList& sizes, int size);
    // Rates are equal when they differ by no more than a 10^12th part.
    static bool sameRate(double a, double b);
    static bool containsRate(const QVariantList& rates, double rate);
};
