#pragma once

#include <QString>
#include <QtGlobal>

namespace Flashkit::detail {

// The library's settings: the maker's server addresses (defaults from the
// build, overridable through the environment) and the delays and limits that
// tests scale down. GUI thread only.
struct FlashkitConfig
{
    // Base addresses, without a trailing "/". The firmware server answers the
    // version queries and serves the firmware files; the update server holds
    // the offline upgrade tool's page.
    QString firmwareServerUrl;
    QString updateServerUrl;
    QString translationFile = QStringLiteral(":/TONEBENCH/Translate/Flashkit_en.qm");

    int firstQueryDelayMs = 500;      // construction to the first mode-flag read
    int modelRecheckDelayMs = 2000;   // setDeviceModel to its second mode-flag read
    int versionQueryTimeoutMs = 2000; // a version query is aborted after this
    qint64 downloadLimitBytes = 8 * 1024 * 1024; // firmware images are far smaller
    // Plain HTTP is refused for downloads except to a loopback address, and
    // then only while this is set (tests and demos with a local server).
    bool allowLoopbackHttp = false;

    // The build's values with the environment's overrides applied.
    static FlashkitConfig defaults();
    // The values in use; tests change them in place.
    static FlashkitConfig& current();
};

} // namespace Flashkit::detail
