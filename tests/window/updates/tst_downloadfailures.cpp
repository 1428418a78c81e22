// A refused package download seen where the user looks: the real update
// popup and download window over the real manager, against the maker's
// servers on 127.0.0.1 that stall or redirect elsewhere, in Qt Quick Test.
#include "ResizeQmlWindow.h"
#include "QuickTestMain.h"
#include "UpdateTestSupport.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace updatetest;

// What the QML test asks for: a manager that has seen the update information
// of servers set up with one fault, and what its download left on disk.
class FailureRig : public QObject
{
    Q_OBJECT

public:
    bool start(QString* error) { return m_fixture.start(error); }

    // "stall": the package stops after 64 KiB; "other port": it is
    // redirected to the same package on another server, and the answer names
    // no SHA-256. Null when the update information did not arrive.
    Q_INVOKABLE QObject* prepare(const QString& fault)
    {
        m_manager.reset();
        m_other.reset();
        m_fixture.reset();
        MakerServer::Fault package;
        if (fault == QLatin1String("stall")) {
            package.stallAfterBytes = 64 * 1024;
        } else if (fault == QLatin1String("other port")) {
            m_other = std::make_unique<MakerServer>();
            QString error;
            if (!m_other->startInThread(m_fixture.options(), &error)) {
                qWarning("other server: %s", qPrintable(error));
                return nullptr;
            }
            package.redirectTo = m_other->httpsBase().toString() + kPackage;
            MakerServer::VersionInfo info;
            info.version = QStringLiteral("1.2.9");
            info.withSha256 = false;
            m_fixture.server.setVersionInfo(QStringLiteral("ToneBench2--mac"), info);
        }
        m_fixture.server.setFault(kPackage, package);
        // Long enough that a loaded machine's handshake is not taken for a stall
        // (1.5 s was not, under the sanitizers on two busy cores).
        UpdateTimings timings;
        timings.downloadTransferTimeoutMs = 5000;
        timings.retryDelayStepMs = 100;
        m_manager = m_fixture.checkedManager(timings);
        // Handed to QML without a parent: the engine must not take it.
        if (m_manager)
            QQmlEngine::setObjectOwnership(m_manager.get(), QQmlEngine::CppOwnership);
        return m_manager.get();
    }

    // Requests that reached the other server.
    Q_INVOKABLE int otherServerRequests() const { return m_other ? m_other->requestCount() : 0; }

    // Every file in the update folder, hidden ones included.
    Q_INVOKABLE QStringList updateFolderFiles() const
    {
        return QDir(AppVersionManager::downloadFolder()).entryList(QDir::Files | QDir::Hidden);
    }

    // While the application still runs: Qt Quick Test ends it before the
    // setup object goes.
    void finish()
    {
        m_manager.reset();
        m_other.reset();
        m_fixture.server.stop();
        m_fixture.finish();
    }

private:
    DownloadFixture m_fixture;
    std::unique_ptr<MakerServer> m_other;
    std::unique_ptr<AppVersionManager> m_manager;
};

class DownloadFailuresSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QString error;
        m_started = m_rig.start(&error);
        if (!m_started)
            qWarning("servers: %s", qPrintable(error));
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        if (!m_resize) {
            qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Utils.qml")), "Utils", 1, 0, "Utils");
            m_resize = std::make_unique<ResizeQmlWindow>();
        }
        engine->rootContext()->setContextProperty(QStringLiteral("Resize"), m_resize.get());
        engine->rootContext()->setContextProperty(QStringLiteral("mainWindow"), nullptr);
        engine->rootContext()->setContextProperty(QStringLiteral("updateRig"), m_started ? &m_rig : nullptr);
    }
    void cleanupTestCase()
    {
        m_rig.finish();
        m_resize.reset();
    }

private:
    FailureRig m_rig;
    bool m_started = false;
    std::unique_ptr<ResizeQmlWindow> m_resize;
};

TB_QUICK_TEST_MAIN("tst_downloadfailures", DownloadFailuresSetup)

#include "tst_downloadfailures.moc"
