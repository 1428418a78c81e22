#pragma once

// Shared by the program update tests: a reachability a test sets, and the
// manager's seams pointed at the maker's servers on 127.0.0.1.
#include "AppVersionManager.h"
#include "MakerServer.h"
#include "ReachabilitySource.h"

#include <QSignalSpy>
#include <QtTest>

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
