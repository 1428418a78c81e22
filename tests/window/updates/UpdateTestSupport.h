#pragma once

// Shared by the program update tests: a reachability a test sets, and the
// manager's seams pointed at the maker's servers on 127.0.0.1.
#include "AppVersionManager.h"
#include "ConfigManager.h"
#include "LogCapture.h"
#include "LoopbackCertificate.h"
#include "MakerServer.h"
#include "ReachabilitySource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class SetReachability : public ReachabilitySource
{
    Q_OBJECT
public:
    explicit SetReachability(bool backend = true,
                             QNetworkInformation::Reachability value = QNetworkInformation::Reachability::Online)
        : m_backend(backend)
        , m_value(value)
    {
    }

    bool hasBackend() const override { return m_backend; }
    QNetworkInformation::Reachability reachability() const override { return m_value; }

    void set(QNetworkInformation::Reachability value)
    {
        m_value = value;
        emit reachabilityChanged(value);
    }

private:
    bool m_backend;
    QNetworkInformation::Reachability m_value;
};

namespace updatetest {

// Update information over plain HTTP, packages over HTTPS (or over plain
// HTTP when the server has no HTTPS side), as the program has them.
inline AppVersionManager::Seams seamsFor(const MakerServer& server, SetReachability** reachability = nullptr)
{
    AppVersionManager::Seams seams;
    seams.servers.infoServer = server.httpBase().toString();
    const QUrl packages = server.httpsBase().isEmpty() ? server.httpBase() : server.httpsBase();
    seams.servers.releasePackageServer = packages.toString();
    seams.servers.testPackageServer = packages.toString();
    auto source = std::make_unique<SetReachability>();
    if (reachability)
        *reachability = source.get();
    seams.reachability = std::move(source);
    seams.startHelper = [](const QString&, const QStringList&) { return false; };
    seams.quitApplication = [] {};
    return seams;
}

// Runs one check and waits for its end.
inline bool checkAndWait(AppVersionManager& manager, int timeoutMs = 15000)
{
    QSignalSpy finished(&manager, &AppVersionManager::versionCheckFinished);
    manager.checkForUpdates();
    return finished.wait(timeoutMs) || finished.count() > 0;
}

} // namespace updatetest

namespace updatetest {

// Spelled out: a copy of the server's constant could be made before it exists.
inline const QString kPackage = QStringLiteral("/upgrade/ToneBench2/mac/ToneBench2.pkg");
inline const QString kNetworkMessage = QStringLiteral("Network exception. Please try again later.");
inline const QString kFailedMessage = QStringLiteral("Download failed.");

inline QString packagePath()
{
    return AppVersionManager::downloadFolder() + QStringLiteral("/ToneBench2.pkg");
}

// Where the package is written until it has passed every check.
inline QString partialPackagePath()
{
    return AppVersionManager::downloadFolder() + QStringLiteral("/ToneBench2.pkg.part");
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The download tests' ground: the servers with HTTPS from a trusted
// throw-away certificate, English messages, no package on disk, the log.
class DownloadFixture
{
public:
    bool start(QString* error)
    {
        if (!m_certificate.create(QString(), error))
            return false;
        if (!server.startInThread(options(), error))
            return false;
        m_certificate.trustInThisProcess();
        return true;
    }

    // HTTP and HTTPS on free ports, the HTTPS side trusted like the fixture's.
    MakerServer::Options options() const
    {
        MakerServer::Options options;
        options.https = true;
        options.certificate = m_certificate.certificate();
        options.privateKey = m_certificate.privateKey();
        return options;
    }

    void reset()
    {
        server.reset();
        QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad")).clear();
        ConfigManager::instance()->setLanguage(QStringLiteral("English"));
        QDir(AppVersionManager::downloadFolder()).removeRecursively();
        QFile::remove(AppVersionManager::downloadFolder());
        log = std::make_unique<LogCapture>();
    }

    void finish() { log.reset(); }

    // A manager that has seen the update information; the server's log starts empty.
    std::unique_ptr<AppVersionManager> checkedManager(UpdateTimings timings = {},
                                                      SetReachability** reachability = nullptr)
    {
        AppVersionManager::Seams seams = seamsFor(server, reachability);
        seams.timings = timings;
        auto manager = std::make_unique<AppVersionManager>(std::move(seams), nullptr);
        if (!checkAndWait(*manager) || manager->latestVersion().isEmpty())
            return nullptr;
        server.clearRequests();
        return manager;
    }

    MakerServer server;
    std::unique_ptr<LogCapture> log;

private:
    LoopbackCertificate m_certificate;
};

} // namespace updatetest

#define TB_EXPECT_NO_PACKAGE_FILE() \
    do { \
        QVERIFY2(!QFileInfo::exists(updatetest::packagePath()), qPrintable(updatetest::packagePath())); \
        QVERIFY2(!QFileInfo::exists(updatetest::partialPackagePath()), qPrintable(updatetest::partialPackagePath())); \
    } while (false)
