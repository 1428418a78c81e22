// What the program-update server sends, past Qt's JSON parser: the version,
// the release notes and the package digest of an answer (and the version
// comparison that decides whether an update is offered), then a downloaded
// package judged by its size against the announced length, its start (an
// HTML page is no package), its origin and its SHA-256.
// The input: the answer, a NUL byte, a byte that sets how the download went
// (announced length, content type, address, read size), the package.
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "AppVersionManager.h"
#include "PackageCheck.h"
#include "ReachabilitySource.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrl>

#include <memory>

namespace {

class NoReachability : public ReachabilitySource
{
public:
    bool hasBackend() const override { return false; }
    QNetworkInformation::Reachability reachability() const override
    {
        return QNetworkInformation::Reachability::Unknown;
    }
};

AppVersionManager* makeManager()
{
    AppVersionManager::Seams seams;
    seams.reachability = std::make_unique<NoReachability>();
    seams.startHelper = [](const QString&, const QStringList&) { return false; };
    seams.quitApplication = [] {};
    return new AppVersionManager(std::move(seams), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tbfuzz::init(tbfuzz::App::Core);
    static AppVersionManager* const manager = makeManager();
    const auto [answer, download] = tbfuzz::splitAtNul(tbfuzz::bytes(data, size));

    // As the version reply is read: only an answer Qt parses reaches the manager.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
    if (error.error == QJsonParseError::NoError)
        manager->parseVersionInfo(document);
    AppVersionManager::compareVersions(manager->currentVersion(), manager->latestVersion());
    const QString expected = manager->expectedPackageSha256();

    if (download.isEmpty())
        return 0;
    const quint8 how = quint8(download.at(0));
    const QByteArray package = download.mid(1);
    static const char* const types[] = {"application/octet-stream", "text/html; charset=utf-8", "", " TEXT/HTML"};
    static const char* const addresses[] = {"https://update.kelvo.example/upgrade/ToneBench2/mac/ToneBench2.pkg",
                                            "http://127.0.0.1:8080/upgrade/ToneBench2/mac/ToneBench2.pkg",
                                            "http://update.kelvo.example/ToneBench2.pkg", "ftp://127.0.0.1/x.pkg"};
    const qint64 announced[] = {package.size(), -1, package.size() + 1, package.size() - 1};
    const QUrl address(QString::fromLatin1(addresses[(how >> 2) & 3]));
    const qint64 length = announced[how & 3];
    const QByteArray type(types[(how >> 4) & 3]);
    const qsizetype step = qsizetype((how >> 6) * 7 + 1);

    PackageCheck check(expected);
    for (qsizetype at = 0; at < package.size(); at += step)
        check.addBytes(package.mid(at, step));
    const PackageCheck::Verdict verdict = check.verdict(address, 200, length, type);
    PackageCheck::describe(verdict);
    if (verdict == PackageCheck::Verdict::Ok) {
        // A package passes only as long as announced and, when the answer named a digest, with that digest.
        TB_FUZZ_CHECK(length < 0 || length == package.size());
        TB_FUZZ_CHECK(expected.isEmpty()
                      || expected
                             == QString::fromLatin1(
                                 QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()));
    }
    return 0;
}
