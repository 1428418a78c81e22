/*
 * Turns the host's loosely typed device map into a DeviceInfo with sorted choices that hold no
 * duplicates. fromMap() filters the listed rates and sizes through numbers(), inserts them with
 * addSorted(), then adds the current rate and preferred size the same way in case the lists lack
 * them.
 */
#include "settings/DeviceInfo.h"

#include <QSequentialIterable>

#include <algorithm>
#include <cmath>

namespace Panelkit {

namespace {

// A list of numbers however it was stored (a QVariantList, a list of
// doubles or ints); entries that are not numbers are left out.
QList<double> numbers(const QVariant& value)
{
    QList<double> out;
    if (!value.canConvert<QSequentialIterable>())
        return out;
    const QSequentialIterable list = value.value<QSequentialIterable>();
    for (const QVariant& v : list) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok && std::isfinite(d) && d > 0)
            out.append(d);
    }
    return out;
}

// Needs a list that is already ascending, because lower_bound searches by halves. The scan comes
// first since two rates can count as the same without being equal: 48000, 44100 and 44100.2 give
// 44100, 48000, and the first one in is kept.
template <typename T>
void addSorted(QList<T>& list, T value, bool (*same)(T, T))
{
    if (value <= 0)
        return;
    for (T v : list) {
        if (same(v, value))
            return;
    }
    list.insert(std::lower_bound(list.begin(), list.end(), value), value);
}

bool sameRate(double a, double b)
{
    return std::abs(a - b) < 0.5;
}

bool sameSize(int a, int b)
{
    return a == b;
}

}  // namespace

DeviceInfo DeviceInfo::fromMap(const QVariantMap& map)
{
    DeviceInfo info;
    // An empty map means no device, so the fields keep their defaults and present stays false.
    if (map.isEmpty())
        return info;
    info.present = true;

    for (double r : numbers(map.value(QStringLiteral("supportedSampleRates"))))
        addSorted(info.rates, r, &sameRate);
    info.currentRate = map.value(QStringLiteral("currentSampleRate")).toDouble();
    // A rate of 0, as from a missing key, is not added.
    addSorted(info.rates, info.currentRate, &sameRate);

    // Sizes may arrive as doubles: 255.6 rounds to 256, while 0.4 rounds to 0 and is dropped.
    for (double s : numbers(map.value(QStringLiteral("supportedSizes"))))
        addSorted(info.sizes, static_cast<int>(std::lround(s)), &sameSize);
    info.preferredSize = map.value(QStringLiteral("preferredSize")).toInt();
    addSorted(info.sizes, info.preferredSize, &sameSize);

    info.safeMode = map.value(QStringLiteral("isSafeMode"), false).toBool();
    info.showLatency = map.value(QStringLiteral("isShowDelayTime"), true).toBool();
    info.bind = map.value(QStringLiteral("isBind"), false).toBool();
    const QString a1 = map.value(QStringLiteral("AliasName1")).toString().trimmed();
    const QString a2 = map.value(QStringLiteral("AliasName2")).toString().trimmed();
    // A missing or blank name leaves the default "In 1" in place.
    if (!a1.isEmpty())
        info.alias1 = a1;
    if (!a2.isEmpty())
        info.alias2 = a2;
    return info;
}

double DeviceInfo::bufferLatencyMs() const
{
    if (currentRate <= 0 || preferredSize <= 0)
        return 0;
    // 256 samples at 48000 Hz give about 5.33 ms; the rate is a double, so the division keeps its
    // fraction.
    return preferredSize / currentRate * 1000.0;
}

}  // namespace Panelkit
