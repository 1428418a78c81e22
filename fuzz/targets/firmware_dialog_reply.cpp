// The firmware dialog's reading of device replies: the update-mode flag and
// the PC and OTG firmware versions, which then meet the server's versions in
// the upgrade decision and the dialog's screens.
#include "BoxCloser.h"
#include "FuzzSupport.h"

#include "FirmwareUpgradeWidgetAccess.h"
#include "FlashkitConfig.h"

#include <QCoreApplication>

using Flashkit::FirmwareUpgradeWidget;
using Access = Flashkit::detail::FirmwareUpgradeWidgetAccess;
using Flashkit::detail::FlashkitConfig;

namespace {

FirmwareUpgradeWidget* makeDialog()
{
    FlashkitConfig& config = FlashkitConfig::current();
    config = FlashkitConfig::defaults();
    // A closed port: no server is ever reached, and nothing asks before an hour.
    config.firmwareServerUrl = QStringLiteral("http://127.0.0.1:9");
    config.updateServerUrl = QStringLiteral("http://127.0.0.1:9");
    config.firstQueryDelayMs = 3600 * 1000;
    config.modelRecheckDelayMs = 3600 * 1000;
    new tbfuzz::BoxCloser;
    auto* dialog = new FirmwareUpgradeWidget;
    // The server has answered, so the device's versions reach the decision.
    Access::remotePcVersion(*dialog) = QStringLiteral("1.3.0");
    Access::remoteOtgVersion(*dialog) = QStringLiteral("1.3.0");
    return dialog;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tbfuzz::init(tbfuzz::App::Widgets);
    static FirmwareUpgradeWidget* const dialog = makeDialog();
    dialog->onReceiveHIDdata(tbfuzz::bytes(data, size));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
