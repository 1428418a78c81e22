// The update check: the version rule, how an answer is applied, the request
// the update-information server sees, failures that change nothing, the
// check's time-out, the release/test switch, the language of the notes and
// the network reachability.
#include "ConfigManager.h"
#include "LogCapture.h"
#include "TestMain.h"
#include "UpdateTestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSettings>

namespace {

// The project name is used twice: as the key under which the server is given an answer, and inside
// the query the manager must send. The query is compared as a whole, so an added parameter fails
// the test too.
const QString kProject = QStringLiteral("ToneBench2--mac");
const QString kReleaseQuery = QStringLiteral("proj_name=ToneBench2--mac");

// Text that is not valid JSON gives a null document here, without any error.
QJsonDocument json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text));
}

} // namespace

// The tests run a real manager against one local server, either through a full check or by handing
// an answer straight to parseVersionInfo(). They rest on fixed versions: the program runs as
// 1.2.8, and after a reset the release side offers 1.2.9 and the test side 1.3.0.
class TestAppVersionCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void compareVersions_data();
    void compareVersions();
    void parseVersion_data();
    void parseVersion();
    void parseVersionInfo_data();
    void parseVersionInfo();
    void startsFromStoredSettings();

    void checkAsksReleaseServerAndOffersNewerVersion();
    void failedCheckChangesNothing_data();
    void failedCheckChangesNothing();
    void silentServerEndsCheckAtTimeOut();
    void releaseSwitchClearsAndAsksTestServer();
    void languageSwitchesNotesWithoutRequest();
    void reachabilityFollowsBackend();
    void noBackendCountsAsOnline();

private:
    std::unique_ptr<AppVersionManager> makeManager(SetReachability** reachability = nullptr,
                                                   UpdateTimings timings = {});

    // One server serves all tests from its own thread, so it must be reset between them and any
    // fault left in it would reach the next test.
    MakerServer m_server;
};

void TestAppVersionCheck::initTestCase()
{
    QVERIFY(m_server.startInThread());
}

void TestAppVersionCheck::init()
{
    // Server and settings are cleared before a test makes its manager, because a manager reads the
    // stored release switch and the language when it starts. English is set so that the English
    // notes are the expected ones.
    m_server.reset();
    QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad")).clear();
    ConfigManager::instance()->setLanguage(QStringLiteral("English"));
}

// The optional pointer receives the address of the reachability source, which the manager owns; it
// must not be used once the manager is gone.
std::unique_ptr<AppVersionManager> TestAppVersionCheck::makeManager(SetReachability** reachability,
                                                                    UpdateTimings timings)
{
    AppVersionManager::Seams seams = updatetest::seamsFor(m_server, reachability);
    seams.timings = timings;
    return std::make_unique<AppVersionManager>(std::move(seams), nullptr);
}

void TestAppVersionCheck::compareVersions_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("newer");

    // Fields are compared as numbers, so 10 is above 8; compared as text, "1.2.10" would sort
    // below "1.2.8".
    QTest::newRow("two digits beat one") << "1.2.8" << "1.2.10" << true;
    QTest::newRow("trailing zero is equal") << "1.2.8" << "1.2.8.0" << false;
    QTest::newRow("same") << "1.2.8" << "1.2.8" << false;
    QTest::newRow("shorter and older") << "1.2.8" << "1.2" << false;
    // The first differing field decides: 3 is above 2, and the missing third field no longer
    // matters.
    QTest::newRow("minor step") << "1.2.8" << "1.3" << true;
    QTest::newRow("missing field counts as 0") << "1.2" << "1.2.1" << true;
    // "V1" is not a number and reads as 0, which is below 1, so the answer is older although 1.3.0
    // would be newer.
    QTest::newRow("letter prefix reads as 0") << "1.2.8" << "V1.3.0" << false;
    // An empty version is the single field 0, below the running 1, so it is never offered.
    QTest::newRow("empty latest") << "1.2.8" << "" << false;
    // Qt's number conversion skips white space around the digits, so "9 " and "9\n" both read as 9
    // and are still offered.
    QTest::newRow("blank around a field") << "1.2.8" << "1.2.9 " << true;
    QTest::newRow("line break after a field") << "1.2.8" << "1.2.9\n" << true;
    // The major field settles it: 0 is below 1, however large the 99 at the end.
    QTest::newRow("older major") << "1.2.8" << "0.9.99" << false;
    // The empty field reads as 0 and is below 2, so the 9 after it is not reached.
    QTest::newRow("empty field in the middle") << "1.2.8" << "1..9" << false;
}

void TestAppVersionCheck::compareVersions()
{
    QFETCH(QString, current);
    QFETCH(QString, latest);
    QFETCH(bool, newer);
    // The order of the arguments matters: true means that the second version is newer than the
    // first.
    QCOMPARE(AppVersionManager::compareVersions(current, latest), newer);
}

void TestAppVersionCheck::parseVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QList<int>>("fields");

    QTest::newRow("plain") << "1.2.8" << QList<int>{1, 2, 8};
    // Splitting an empty text still gives one empty part, and that part reads as 0.
    QTest::newRow("empty is one zero") << "" << QList<int>{0};
    // Empty parts keep their place, the one after the last dot included. Dropping them would shift
    // later fields: "1..2." would become 1, 2 instead of 1, 0, 2, 0.
    QTest::newRow("empty parts kept") << "1..2." << QList<int>{1, 0, 2, 0};
    // A field has to be a number as a whole: "0b" does not stop at its digit but fails and gives
    // 0, as "V1" does.
    QTest::newRow("letters") << "V1.3.0b" << QList<int>{0, 3, 0};
    // 99999999999 is above the int limit of 2147483647, so the conversion fails and gives 0; the
    // next field is read as usual.
    QTest::newRow("overflow") << "99999999999.1" << QList<int>{0, 1};
}

void TestAppVersionCheck::parseVersion()
{
    QFETCH(QString, version);
    QFETCH(QList<int>, fields);
    QCOMPARE(AppVersionManager::parseVersion(version), fields);
}

void TestAppVersionCheck::parseVersionInfo_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("changeSignals");  // latestVersionChanged emissions

    // A first answer offered 1.2.9 with "old notes"; each row applies one more.
    QTest::newRow("empty array") << QByteArray("[]") << "1.2.9" << true << "old notes" << 0;
    // An answer without an array, or with an empty one, is ignored: the earlier offer stays and
    // nothing is signalled.
    QTest::newRow("object") << QByteArray("{}") << "1.2.9" << true << "old notes" << 0;
    // An array with an element is applied even if that element is no object. Version and notes
    // then read as empty, which withdraws the offer.
    QTest::newRow("number element")
        << QByteArray("[1]") << "" << false << "" << 1;
    // The version must be a JSON string; the number 1.3 reads as an empty text and is not offered.
    // The notes beside it are still taken over.
    QTest::newRow("number version")
        << QByteArray(R"([{"f_ver":1.3,"f_remark_en":"n"}])") << "" << false << "n" << 1;
    QTest::newRow("newer")
        << QByteArray(R"([{"f_ver":"1.3.0","f_remark":"中文","f_remark_en":"new notes"}])") << "1.3.0" << true
        << "new notes" << 1;
    // The version is stored even when it equals the running one; only the offer is withdrawn.
    QTest::newRow("same as running")
        << QByteArray(R"([{"f_ver":"1.2.8","f_remark_en":"same"}])") << "1.2.8" << false << "same" << 1;
}

void TestAppVersionCheck::parseVersionInfo()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, latest);
    QFETCH(bool, offered);
    QFETCH(QString, description);
    QFETCH(int, changeSignals);

    auto manager = makeManager();
    // Sets up an open offer, so that a row can show it being kept, replaced or withdrawn. The
    // spies are made afterwards and count the second answer only.
    manager->parseVersionInfo(json(R"([{"f_ver":"1.2.9","f_remark":"旧","f_remark_en":"old notes"}])"));
    QVERIFY(manager->showUpdateLayout());

    QSignalSpy latestSpy(manager.get(), &AppVersionManager::latestVersionChanged);
    QSignalSpy descriptionSpy(manager.get(), &AppVersionManager::updateDescriptionChanged);
    QSignalSpy layoutSpy(manager.get(), &AppVersionManager::showUpdateLayoutChanged);
    manager->parseVersionInfo(QJsonDocument::fromJson(answer));

    QCOMPARE(manager->latestVersion(), latest);
    QCOMPARE(manager->showUpdateLayout(), offered);
    QCOMPARE(manager->updateDescription(), description);
    QCOMPARE(latestSpy.count(), changeSignals);
    // Applied answers always report both; the layout only when it flips.
    QVERIFY(descriptionSpy.count() >= changeSignals);
    // The offer was open before, so a row that still offers must give no layout signal. A row that
    // withdraws it flips the layout once, which equals its change count of 1.
    QCOMPARE(layoutSpy.count(), offered ? 0 : changeSignals);
}

void TestAppVersionCheck::startsFromStoredSettings()
{
    ConfigManager::instance()->setLanguage(QStringLiteral("简体中文"));
    // Written before the manager is made, since the switch is read at its start.
    QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad")).setValue("app/isRelease", false);
    auto manager = makeManager();
    QCOMPARE(manager->currentVersion(), QStringLiteral("1.2.8"));
    QVERIFY(!manager->isLanguageEnglish());
    QVERIFY(!manager->isRelease());
    // The one stored switch moves both addresses to the test side, the information page and the
    // package.
    QVERIFY(manager->versionCheckUrl().endsWith(QStringLiteral("/upinfo_local_test.aspx?proj_name=ToneBench2--mac")));
    QVERIFY(manager->downloadPkgUrl().endsWith(QStringLiteral("/upgrade/TestToneBench2/mac/ToneBench2.pkg")));
    QVERIFY(manager->networkAvailable());
    // Without a check there is no offer and no version, whatever the settings say.
    QVERIFY(!manager->showUpdateLayout());
    QVERIFY(manager->latestVersion().isEmpty());
}

void TestAppVersionCheck::checkAsksReleaseServerAndOffersNewerVersion()
{
    MakerServer::VersionInfo info;
    info.version = QStringLiteral("1.2.9");
    info.remark = QStringLiteral("修复问题");
    info.remarkEn = QStringLiteral("Fixes");
    m_server.setVersionInfo(kProject, info, MakerServer::InfoPage::UpInfo);

    auto manager = makeManager();
    // The spies are in place before the check starts, so that no signal can slip past them.
    QSignalSpy finished(manager.get(), &AppVersionManager::versionCheckFinished);
    QSignalSpy layout(manager.get(), &AppVersionManager::showUpdateLayoutChanged);
    manager->checkForUpdates();
    QVERIFY(finished.wait(15000));

    const QList<MakerServer::Request> requests = m_server.requests();
    // One check is one request; a retry or a second page would show here.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).path, MakerServer::kInfoPath);
    QCOMPARE(requests.at(0).query, kReleaseQuery);
    QCOMPARE(requests.at(0).userAgent, QByteArray("KelvoToneBench2x2"));

    QCOMPARE(finished.count(), 1);
    QCOMPARE(layout.count(), 1);
    QVERIFY(manager->showUpdateLayout());
    QCOMPARE(manager->latestVersion(), QStringLiteral("1.2.9"));
    QCOMPARE(manager->updateDescription(), QStringLiteral("Fixes"));
    // A finished check leaves the manager with the digest for the release package, equal to the
    // one the server computes for it.
    QCOMPARE(manager->expectedPackageSha256(), m_server.packageSha256(MakerServer::kReleasePackagePath));
}

void TestAppVersionCheck::failedCheckChangesNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("refuse");

    // Each row breaks the check in one way. Where the status is 0, the failure comes from the body
    // or from the refused connection instead.
    QTest::newRow("server error") << 500 << QByteArray() << false;
    QTest::newRow("not json") << 0 << QByteArray("<html>busy</html>") << false;
    QTest::newRow("object") << 0 << QByteArray("{}") << false;
    QTest::newRow("empty array") << 0 << QByteArray("[]") << false;
    QTest::newRow("refused") << 0 << QByteArray() << true;
}

void TestAppVersionCheck::failedCheckChangesNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, refuse);

    auto manager = makeManager();
    // A good check comes first, so that there is a version and an offer for the failing one to
    // lose.
    QVERIFY(updatetest::checkAndWait(*manager));
    QCOMPARE(manager->latestVersion(), QStringLiteral("1.2.9"));

    MakerServer::Fault fault;
    fault.status = status;
    // An empty body in a row means that no body is set, leaving the fault's default in place.
    if (!body.isEmpty())
        fault.body = body;
    m_server.setFault(MakerServer::kInfoPath, fault);
    if (refuse)
        QVERIFY(m_server.setRefusingConnections(true));

    QSignalSpy finished(manager.get(), &AppVersionManager::versionCheckFinished);
    QSignalSpy latest(manager.get(), &AppVersionManager::latestVersionChanged);
    QSignalSpy layout(manager.get(), &AppVersionManager::showUpdateLayoutChanged);
    manager->checkForUpdates();
    QVERIFY(finished.wait(15000));
    QTest::qWait(50);  // a second end would show here
    QCOMPARE(finished.count(), 1);
    QCOMPARE(latest.count(), 0);
    QCOMPARE(layout.count(), 0);
    QCOMPARE(manager->latestVersion(), QStringLiteral("1.2.9"));
    QVERIFY(manager->showUpdateLayout());
    // The server is shared, so it is made to accept connections again for the tests that follow.
    if (refuse)
        QVERIFY(m_server.setRefusingConnections(false));
}

void TestAppVersionCheck::silentServerEndsCheckAtTimeOut()
{
    UpdateTimings timings;
    // Far below the 15 seconds waited for the end, so it is the manager's own time-out that ends
    // the check, not the test's.
    timings.checkTransferTimeoutMs = 300;
    auto manager = makeManager(nullptr, timings);

    MakerServer::Fault silent;
    silent.stallAfterBytes = 0;  // headers, then nothing
    m_server.setFault(MakerServer::kInfoPath, silent);

    LogCapture log;
    QSignalSpy finished(manager.get(), &AppVersionManager::versionCheckFinished);
    manager->checkForUpdates();
    // versionCheckFinished also comes for a failed check, so whoever waits for it has to look at
    // the state to learn the outcome.
    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(log.contains(QStringLiteral("✗ Version check failed:")));
    QVERIFY(manager->latestVersion().isEmpty());
    QVERIFY(!manager->showUpdateLayout());
}

void TestAppVersionCheck::releaseSwitchClearsAndAsksTestServer()
{
    UpdateTimings timings;
    // Long enough to look at the state between the switch and the delayed check that follows it.
    timings.releaseSwitchCheckDelayMs = 300;
    auto manager = makeManager(nullptr, timings);
    QVERIFY(updatetest::checkAndWait(*manager));
    QVERIFY(manager->showUpdateLayout());
    m_server.clearRequests();

    QSignalSpy layout(manager.get(), &AppVersionManager::showUpdateLayoutChanged);
    QSignalSpy latest(manager.get(), &AppVersionManager::latestVersionChanged);
    QSignalSpy release(manager.get(), &AppVersionManager::isReleaseChanged);
    QSignalSpy finished(manager.get(), &AppVersionManager::versionCheckFinished);
    // Read from the server's clock because the arrival time of the request, compared with it
    // below, is on that clock as well.
    const qint64 switchedAt = m_server.elapsedMs();
    manager->setIsRelease(false);

    QVERIFY(!manager->isRelease());
    QCOMPARE(release.count(), 1);
    // The old offer is withdrawn inside the call itself, before the event loop runs, so an offer
    // from the release side is not shown while the test side is chosen.
    QCOMPARE(layout.count(), 1);
    QCOMPARE(latest.count(), 1);
    QVERIFY(manager->latestVersion().isEmpty());
    QVERIFY(manager->updateDescription().isEmpty());
    QVERIFY(manager->expectedPackageSha256().isEmpty());
    QCOMPARE(QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad")).value("app/isRelease"),
             QVariant(false));
    // Nothing has been sent yet: the switch only schedules the check.
    QCOMPARE(m_server.requestCount(), 0);

    QVERIFY(finished.wait(15000));
    const QList<MakerServer::Request> requests = m_server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).path, MakerServer::kLocalInfoPath);
    QCOMPARE(requests.at(0).query, kReleaseQuery);
    // The delay is 300 ms and 250 are asked for, which leaves 50 ms of slack for timer accuracy
    // while still telling a delayed request from an immediate one.
    QVERIFY2(requests.at(0).arrivalMs - switchedAt >= 250, qPrintable(QString::number(requests.at(0).arrivalMs - switchedAt)));
    // Version and digest now both come from the test side: 1.3.0 instead of 1.2.9, and the test
    // package's digest.
    QCOMPARE(manager->latestVersion(), QStringLiteral("1.3.0"));
    QCOMPARE(manager->expectedPackageSha256(), m_server.packageSha256(MakerServer::kTestPackagePath));

    // The same value again changes nothing; the next start reads the switch.
    manager->setIsRelease(false);
    QCOMPARE(release.count(), 1);
    auto restarted = makeManager();
    QVERIFY(!restarted->isRelease());
}

void TestAppVersionCheck::languageSwitchesNotesWithoutRequest()
{
    auto manager = makeManager();
    QVERIFY(manager->isLanguageEnglish());
    QVERIFY(updatetest::checkAndWait(*manager));
    const QString english = manager->updateDescription();
    QVERIFY(!english.isEmpty());
    // The check above has already made requests, so the later comparison is with this count and
    // not with zero.
    const int requests = m_server.requestCount();

    QSignalSpy language(manager.get(), &AppVersionManager::isLanguageEnglishChanged);
    QSignalSpy description(manager.get(), &AppVersionManager::updateDescriptionChanged);
    manager->setIsLanguageEnglish(false);
    QCOMPARE(language.count(), 1);
    QCOMPARE(description.count(), 1);
    // One answer carries the notes in both languages, and the manager keeps them; a switch only
    // selects the other text. That is why nothing is asked of the server again.
    QVERIFY(manager->updateDescription() != english);
    QVERIFY(!manager->updateDescription().isEmpty());
    manager->setIsLanguageEnglish(false);
    // Setting the language it already has gives no further signal.
    QCOMPARE(language.count(), 1);
    manager->setIsLanguageEnglish(true);
    QCOMPARE(manager->updateDescription(), english);
    QCOMPARE(m_server.requestCount(), requests);
}

void TestAppVersionCheck::reachabilityFollowsBackend()
{
    SetReachability* reachability = nullptr;
    AppVersionManager::Seams seams = updatetest::seamsFor(m_server, &reachability);
    // Set before the manager exists, so it shows the starting state being read from the source,
    // not learnt from a signal. The pointer stays valid when the seams are moved, since only the
    // ownership passes on.
    reachability->set(QNetworkInformation::Reachability::Disconnected);
    AppVersionManager manager(std::move(seams), nullptr);
    QVERIFY(!manager.networkAvailable());

    QSignalSpy changed(&manager, &AppVersionManager::networkAvailableChanged);
    reachability->set(QNetworkInformation::Reachability::Local);  // still not the internet
    // The signal follows the yes or no, not the level: Disconnected to Local is no to no, and
    // stays silent.
    QCOMPARE(changed.count(), 0);
    reachability->set(QNetworkInformation::Reachability::Site);
    // Site is the first level that counts as available, so the answer flips here. Going on to
    // Online keeps it at yes and adds no signal.
    QCOMPARE(changed.count(), 1);
    QVERIFY(manager.networkAvailable());
    reachability->set(QNetworkInformation::Reachability::Online);
    QCOMPARE(changed.count(), 1);
    reachability->set(QNetworkInformation::Reachability::Unknown);
    // Unknown counts as not available, so losing the information takes the program offline.
    QCOMPARE(changed.count(), 2);
    QVERIFY(!manager.networkAvailable());
}

void TestAppVersionCheck::noBackendCountsAsOnline()
{
    AppVersionManager::Seams seams = updatetest::seamsFor(m_server);
    // The source says Disconnected on purpose: without a backend its value must be ignored and the
    // network taken as available, or updates could not be tried at all.
    seams.reachability = std::make_unique<SetReachability>(false, QNetworkInformation::Reachability::Disconnected);
    // The message is written while the manager is being constructed, so the capture has to be
    // there first.
    LogCapture log;
    AppVersionManager manager(std::move(seams), nullptr);
    QVERIFY(manager.networkAvailable());
    QVERIFY(log.contains(QStringLiteral("QNetworkInformation backend unavailable")));
}

TB_TEST_GUILESS_MAIN(TestAppVersionCheck)
#include "tst_appversion_check.moc"
