#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

namespace Panelkit {

// The device information map the host hands the settings panel, read into
// plain fields. Missing keys take the defaults the host uses when it builds
// the map; the current rate and preferred size are always among the
// choices, so the panel never shows a choice that is not the device's.
struct DeviceInfo
{
    bool present = false;  // false for an empty map
    QList<double> rates;   // ascending
    double currentRate = 0;
    QList<int> sizes;      // ascending
    int preferredSize = 0;
    bool safeMode = false;
    bool showLatency = true;
    bool bind = false;
    QString alias1 = QStringLiteral("In 1");
    QString alias2 = QStringLiteral("In 2");

    static DeviceInfo fromMap(const QVariantMap& map);
    // The latency of one buffer at the current rate; 0 without a rate.
    double bufferLatencyMs() const;
};

}  // namespace Panelkit
