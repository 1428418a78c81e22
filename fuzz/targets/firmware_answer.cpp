// What the firmware server sends, past Qt's JSON parser: the version and the
// firmware digest the dialog takes from an answer (the version then names the
// downloaded file and meets the device's in the upgrade decision), and the
// version the program's window takes from the same kind of answer. The
// answers come from a data: address, so the real clients read them as they
// read a server's.
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "DottedVersion.h"
#include "FirmwareFiles.h"
#include "FirmwareServerQuery.h"
#include "FirmwareUpgradeWidgetAccess.h"
#include "FlashkitConfig.h"
#include "UpgradeDecision.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>

using Flashkit::FirmwareUpgradeWidget;
using Access = Flashkit::detail::FirmwareUpgradeWidgetAccess;
using Flashkit::detail::FirmwareFiles;
using Flashkit::detail::FlashkitConfig;
using Flashkit::detail::UpgradeDecision;

namespace {

constexpr int kAnswerWaitMs = 5000;

FirmwareUpgradeWidget* makeDialog()
{
    FlashkitConfig& config = FlashkitConfig::current();
    config = FlashkitConfig::defaults();
    config.firmwareServerUrl = QStringLiteral("http://127.0.0.1:9");
    config.updateServerUrl = QStringLiteral("http://127.0.0.1:9");
    config.firstQueryDelayMs = 3600 * 1000;
    config.modelRecheckDelayMs = 3600 * 1000;
    config.versionQueryTimeoutMs = kAnswerWaitMs;
    return new FirmwareUpgradeWidget;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tbfuzz::init(tbfuzz::App::Widgets);
    static FirmwareUpgradeWidget* const dialog = makeDialog();
    static QNetworkAccessManager* const network = new QNetworkAccessManager;
    static const QString folder = tbfuzz::scratchPath(QStringLiteral("firmware"));
    const QString address = QStringLiteral("data:application/json;base64,")
                            + QString::fromLatin1(tbfuzz::bytes(data, size).toBase64());

    // The dialog: a version that names a file, and the digest that file must have.
    QString sha256;
    const QString version = Access::fetchRemoteVersion(*dialog, address, &sha256);
    TB_FUZZ_CHECK(version == UpgradeDecision::unknownVersion() || FirmwareFiles::acceptedVersion(version) == version);
    // A digest that is no SHA-256 is kept, so that no file ever matches it.
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    static const QString probe = [] {
        const QString path = tbfuzz::scratchPath(QStringLiteral("probe.bin"));
        tbfuzz::writeFile(path, "firmware");
        return path;
    }();
    TB_FUZZ_CHECK(sha256.isEmpty() || digest.match(sha256).hasMatch()
                  || FirmwareFiles::check(probe, sha256) == FirmwareFiles::Check::Mismatch);
    const QString file = FirmwareFiles::filePath(folder, QStringLiteral("R2"), QStringLiteral("_PC"), version);
    TB_FUZZ_CHECK(QFileInfo(file).absolutePath() == QDir(folder).absolutePath());
    UpgradeDecision::decide(QStringLiteral("1.2.3"), QStringLiteral("1.2.3"), version, version);
    UpgradeDecision::tooOld(version, version);

    // The window: the newest PC version, compared with the device's.
    const QString latest = FirmwareServerQuery::fetchLatestVersion(network, address, kAnswerWaitMs);
    TB_FUZZ_CHECK(latest.isEmpty() || DottedVersion::isPlain(latest));
    DottedVersion::compare(latest, QStringLiteral("1.2.3"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
