/*
 * Compares the firmware versions of a device's two sides with the server's and derives the plan,
 * the version to display and the check for firmware that is too old. The functions share no state.
 * decide() rests on older(), which rests on isKnown() and compareVersion(), so a change to the
 * comparison also moves the minimum-version check.
 */
#include "UpgradeDecision.h"

#include <QStringList>

#include <algorithm>

namespace Flashkit::detail {

namespace {

int field(const QStringList& parts, int i)
{
    if (i >= parts.size())
        return 0;
    bool ok = false;
    // The whole field must be a number: "3b" fails and counts 0, so "1.2.3b" equals "1.2.0".
    const int value = parts.at(i).toInt(&ok, 10);
    return ok ? value : 0;
}

bool older(const QString& device, const QString& remote)
{
    // An empty device version is never older, so a side without a version is never planned for
    // flashing.
    return !device.isEmpty() && UpgradeDecision::isKnown(remote) && UpgradeDecision::compareVersion(device, remote) < 0;
}

} // namespace

int UpgradeDecision::compareVersion(const QString& a, const QString& b)
{
    const QStringList pa = a.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QStringList pb = b.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const int n = static_cast<int>(std::max(pa.size(), pb.size()));
    for (int i = 0; i < n; ++i) {
        const int x = field(pa, i);
        const int y = field(pb, i);
        // Numbers decide, not text: "1.10.0" against "1.9.5" stops at 10 against 9 and gives 1.
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool UpgradeDecision::isKnown(const QString& remoteVersion)
{
    return !remoteVersion.isEmpty() && remoteVersion != unknownVersion();
}

UpgradeDecision UpgradeDecision::decide(const QString& devicePc, const QString& deviceOtg, const QString& remotePc,
                                        const QString& remoteOtg)
{
    UpgradeDecision d;
    const bool pcOlder = older(devicePc, remotePc);
    const bool otgOlder = older(deviceOtg, remoteOtg);
    // Only the PC side chooses the version shown; an unknown server version
    // counts as missing, so it is never shown or compared.
    const QString remote = isKnown(remotePc) ? remotePc : QString();
    if (!devicePc.isEmpty() && !remote.isEmpty())
        d.displayVersion = pcOlder ? remote : devicePc;
    else
        d.displayVersion = devicePc.isEmpty() ? remote : devicePc;
    d.upgradeNeeded = pcOlder || otgOlder;
    // PC 1.2.0 and OTG 1.3.0, with the server at 1.3.0 for both, give PcOnly.
    d.plan = pcOlder ? (otgOlder ? Both : PcOnly) : (otgOlder ? OtgOnly : None);
    return d;
}

bool UpgradeDecision::tooOld(const QString& devicePc, const QString& deviceOtg)
{
    const auto below = [](const QString& v) { return !v.isEmpty() && compareVersion(v, minimumInPlaceVersion()) < 0; };
    return below(devicePc) || below(deviceOtg);
}

const char* UpgradeDecision::planName(int plan)
{
    switch (plan) {
    case Both:
        return "Both";
    case PcOnly:
        return "PcOnly";
    default:
        return "OtgOnly";
    }
}

} // namespace Flashkit::detail
