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
    int downloadStallMs = 30000;      // a download that moves no data this long fails

    // The flashing tool: "KelvoFirmwareUpdata.exe" in this folder; empty for
    // the program's own folder (QCoreApplication::applicationDirPath()).
    QString toolFolder;
    int toolStartTimeoutMs = 3000;   // longest wait for the tool to start
    int toolRunLimitMs = 60000;      // a tool still running this long is killed
    int progressPollMs = 100;        // the progress file is read this often
    int progressStallMs = 3000;      // a percentage unchanged this long is a stall
    int toolKillWaitMs = 1500;       // longest wait for a killed tool to end
    int successRecheckDelayMs = 2400; // final success to the device's new versions
    int pcStartDelayMs = 6000;       // PC connection screen to the PC run
    int otgStartDelayR1Ms = 8000;    // OTG device found to the OTG run, R1
    int otgStartDelayR2Ms = 6000;    // the same, R2

    // The build's values with the environment's overrides applied.
    static FlashkitConfig defaults();
    // The values in use; tests change them in place.
    static FlashkitConfig& current();
};

} // namespace Flashkit::detail
