/*
 * Collects one device's format facts into the map for the settings panel, combining live readings
 * with the rate and size saved under the device's UID. The UID must therefore be read before the
 * saved values are loaded, and the rate settled before the buffer sizes, since the size list
 * depends on it. The rate and size helpers can also be used on their own.
 */
#include "DeviceInfoMap.h"

#include "FormatSettings.h"

#include <QtGlobal>

#include <cstdlib>

namespace {
constexpr double kDefaultRate = 48000;
constexpr int kDefaultSize = 512;
} // namespace

QVariantList DeviceInfoMap::supportedBufferSizes(double rate)
{
    // Doubling eight times gives 8 to 2048 up to 48000, 16 to 4096 up to 96000 and 32 to 8192
    // above that. The limits themselves belong to the lower group.
    int first = 8;
    if (rate > 96000)
        first = 32;
    else if (rate > 48000)
        first = 16;
    QVariantList sizes;
    for (int i = 0, size = first; i < 9; ++i, size *= 2)
        sizes.append(size);
    return sizes;
}

int DeviceInfoMap::nearestSize(const QVariantList& sizes, int size)
{
    if (sizes.isEmpty())
        return size;
    int best = sizes.first().toInt();
    int bestDistance = std::abs(best - size);
    for (const QVariant& entry : sizes) {
        const int candidate = entry.toInt();
        const int distance = std::abs(candidate - size);
        // The strict comparison keeps the earlier entry on a tie: for 192 between 128 and 256 both
        // distances are 64, and 128 stays.
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

bool DeviceInfoMap::sameRate(double a, double b)
{
    // The tolerance scales with the smaller value, so a rate of 0 matches only 0.
    return qFuzzyCompare(a, b);
}

bool DeviceInfoMap::containsRate(const QVariantList& rates, double rate)
{
    for (const QVariant& entry : rates) {
        if (sameRate(entry.toDouble(), rate))
            return true;
    }
    return false;
}

QVariantMap DeviceInfoMap::build(const AudioDeviceQuery& query, ahal::ObjectId device, bool isSafeMode, bool isBind,
                                 const QString& aliasName1, const QString& aliasName2, QString* deviceUid)
{
    QVariantMap map;
    if (device == 0)
        return map;

    QVariantList rates;
    for (double rate : query.availableSampleRates(device))
        rates.append(rate);
    // The default must be set before the read, which leaves the variable alone when it fails.
    double currentRate = kDefaultRate;
    query.readNominalRate(device, currentRate);
    // Guarantees at least one entry, so the list always has something to choose.
    if (rates.isEmpty())
        rates.append(currentRate);

    int currentSize = kDefaultSize;
    if (const uint32_t frames = query.bufferFrameSize(device))
        currentSize = int(frames);

    const QString uid = query.deviceUid(device);
    // Reached only for a real device; for device 0 the caller's string is not written.
    if (deviceUid)
        *deviceUid = uid;

    // The size list follows the saved rate when the device offers it: the
    // saved format is put back shortly after a configuration.
    const double savedRate = FormatSettings::loadSavedSampleRate(uid);
    // With 48000 running and an offered 96000 saved, the sizes start at 16 instead of 8. The map's
    // currentSampleRate still reports 48000.
    const double sizeRate = savedRate > 0 && containsRate(rates, savedRate) ? savedRate : currentRate;
    const QVariantList sizes = supportedBufferSizes(sizeRate);
    const int savedSize = FormatSettings::loadSavedPreferredSize(uid);
    // A saved size counts only if the list for this rate has it. The fallback is the device's own
    // size, which may be missing from the list, 480 for example.
    const int preferredSize = savedSize > 0 && sizes.contains(savedSize) ? savedSize : currentSize;

    map.insert(QStringLiteral("supportedSampleRatesCount"), qlonglong(rates.size()));
    map.insert(QStringLiteral("supportedSampleRates"), rates);
    map.insert(QStringLiteral("currentSampleRate"), currentRate);
    map.insert(QStringLiteral("supportedSizesCount"), qlonglong(sizes.size()));
    map.insert(QStringLiteral("supportedSizes"), sizes);
    map.insert(QStringLiteral("preferredSize"), preferredSize);
    map.insert(QStringLiteral("isSafeMode"), isSafeMode);
    map.insert(QStringLiteral("isShowDelayTime"), FormatSettings::showDelayTime());
    map.insert(QStringLiteral("isBind"), isBind);
    map.insert(QStringLiteral("AliasName1"), aliasName1.isEmpty() ? QStringLiteral("In 1") : aliasName1);
    map.insert(QStringLiteral("AliasName2"), aliasName2.isEmpty() ? QStringLiteral("In 2") : aliasName2);
    map.insert(QStringLiteral("deviceId"), uid);
    return map;
}
