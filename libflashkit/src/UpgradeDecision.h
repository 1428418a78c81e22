#pragma once

#include <QString>

namespace Flashkit::detail {

// What the device's and the server's firmware versions lead to: which sides
// need new firmware (the plan), the version to show the user and whether an
// upgrade is needed. Pure functions; any thread.
struct UpgradeDecision
{
    enum Plan { None = 0, PcOnly = 1, OtgOnly = 2, Both = 3 };

    int plan = None;
    QString displayVersion;
    bool upgradeNeeded = false;

    // The server client's answer when the server named no version.
    static QString unknownVersion() { return QStringLiteral("104"); }
    // The lowest firmware that can be upgraded in place.
    static QString minimumInPlaceVersion() { return QStringLiteral("1.1.1"); }

    // -1 when a is older than b, 0 when equal, 1 when newer; dotted decimal
    // fields compared one by one, a missing or non-numeric field counting 0.
    static int compareVersion(const QString& a, const QString& b);
    // A server version that can be compared: neither empty nor unknown.
    static bool isKnown(const QString& remoteVersion);
    static UpgradeDecision decide(const QString& devicePc, const QString& deviceOtg, const QString& remotePc,
                                  const QString& remoteOtg);
    // A known device version on either side below the in-place minimum.
    static bool tooOld(const QString& devicePc, const QString& deviceOtg);
    // "Both" (3), "PcOnly" (1), else "OtgOnly": how log lines name a plan.
    static const char* planName(int plan);
};

} // namespace Flashkit::detail
