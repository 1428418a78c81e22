/*
 * Turns a device's audio name, maker and USB ids into a model label, or an empty string for
 * devices that are not supported. The maker check comes first, so a matching name alone is never
 * enough.
 */
#include "DeviceModelLabel.h"

#include "portwire/MakerVendorId.h"

#include <QStringList>

namespace {
// The Lite's USB product id: its audio name alone does not tell it from the Live.
constexpr int kLiteProductId = 4;
} // namespace

QString DeviceModelLabel::modelName(const QString& name, const QString& maker, int vendorId, int productId,
                                    int makerVendorId)
{
    if (!maker.contains(QLatin1String("Kelvo"), Qt::CaseInsensitive))
        return QString();
    if (name.contains(QLatin1String("ToneBench 2x2"), Qt::CaseInsensitive)) {
        // The ids are tested before the name, so a Lite keeps its label even if its name contains
        // "Live". When the ids are unknown and arrive as 0, the name decides.
        if (vendorId == makerVendorId && productId == kLiteProductId)
            return QStringLiteral("KT40 Lite");
        if (name.contains(QLatin1String("Live"), Qt::CaseInsensitive))
            return QStringLiteral("KT40 Live");
        return QStringLiteral("KT40 Lite");
    }
    static const QStringList labels{QStringLiteral("KT40 Live"), QStringLiteral("KT40 Lite"), QStringLiteral("R2"),
                                    QStringLiteral("R1")};
    for (const QString& label : labels) {
        // The label must open the name, and is returned in the list's spelling whatever the name's
        // case.
        if (name.startsWith(label, Qt::CaseInsensitive))
            return label;
    }
    return QString();
}

QString DeviceModelLabel::modelName(const QString& name, const QString& maker, int vendorId, int productId)
{
    return modelName(name, maker, vendorId, productId, int(Portwire::makerVendorId()));
}
