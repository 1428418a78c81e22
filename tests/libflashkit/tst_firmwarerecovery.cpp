// The whole recovery of a KT40 Live found in firmware-update mode, hands-free:
// the simulated world with its control socket, the maker's server on
// 127.0.0.1 and the stand-in flashing tool, which tells the simulated
// interface that it took the firmware. Then the ways a download goes wrong.

#include "TestMain.h"

#include "FlashkitFixture.h"

#include "ControlServer.h"
#include "LogCapture.h"
#include "FirmwareFiles.h"
#include "FlashToolFiles.h"
#include "MakerServer.h"
#include "ProgressFile.h"
#include "ShownOnce.h"
#include "SimWorld.h"

#include <QDateTime>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace fktest;
using Flashkit::detail::FirmwareFiles;
using tbhid::SimHid;

namespace {

constexpr int kLong = 30000;
constexpr int kPcStartDelayMs = 200;
constexpr int kOtgDelayR1Ms = 900;
constexpr int kOtgDelayR2Ms = 500;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QList<QJsonObject> toolCalls()
{
    QList<QJsonObject> calls;
    QFile file(flashtool::callsFile());
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            calls << QJsonDocument::fromJson(line).object();
    return calls;
}

QStringList argv(const QJsonObject& call)
{
    QStringList args;
    for (const QJsonValue& v : call.value("argv").toArray())
        args << v.toString();
    return args;
}

bool shown(FirmwareUpgradeWidget& w, const char* name)
{
    auto* widget = w.findChild<QWidget*>(name);
    return widget && widget->isVisibleTo(&w);
}

// The success screen as it comes up: a version read after the flash may
// replace it with the decided screen before a check of it comes round.
struct SuccessScreen
{
    explicit SuccessScreen(FirmwareUpgradeWidget& w)
        : check(w.findChild<QWidget*>("checkLb"))
        , complete(w.findChild<QWidget*>("completeLb"))
    {
    }
    bool seen() const { return check.seen() && complete.seen(); }
    ShownOnce check;
    ShownOnce complete;
};

bool failed(FirmwareUpgradeWidget& w)
{
    return shown(w, "failTextLb") && Access::failureRetryState(w) && !Access::isUpgrading(w);
}

// Index of the first request of a path and query in the server's log, -1 when none.
int firstRequest(const QList<MakerServer::Request>& log, const QString& path, const QString& query)
{
    for (int i = 0; i < log.size(); ++i)
        if (log[i].path == path && log[i].query == query)
            return i;
    return -1;
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

QList<int> pluggedProductIds()
{
    QList<int> pids;
    for (const auto& d : SimHid::instance().pluggedDevices())
        pids.push_back(d.productId);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The version card as it stands when the versions read after the flash are
// decided on: the success screen is still up then, and stays until a later
// reply is decided.
struct CompletedCard : QObject
{
    explicit CompletedCard(FirmwareUpgradeWidget& w)
    {
        connect(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg, this, [this, &w] {
            if (decided || !shown(w, "completeLb"))
                return;
            decided = true;
            version = w.findChild<QLabel*>("curVerLb")->text();
        });
    }
    bool decided = false;
    QString version;
};

} // namespace

class TestFirmwareRecovery : public QObject
{
    Q_OBJECT

    MakerServer m_server;
    std::unique_ptr<ahal::SimAudioHal> m_hal;
    std::unique_ptr<appcat::SimAppCatalog> m_apps;
    std::unique_ptr<simworld::SimWorld> m_world;
    std::unique_ptr<simworld::ControlServer> m_control;

    void plugInUpdateMode(const QString& key)
    {
        simworld::InterfaceSetup setup;
        setup.model = *simworld::InterfaceModel::fromKey(key);
        setup.updateMode = true;
        setup.pcVersion = QStringLiteral("0.0.0");
        setup.otgVersion = QStringLiteral("0.0.0");
        QString error;
        QVERIFY2(m_world->plug(setup, &error), qPrintable(error));
    }

private slots:
    void initTestCase()
    {
        // The tool inherits both: it records its calls here and reaches this
        // process's simulated world through this socket.
        qputenv("TONEBENCH_FLASHTOOL_DIR", QFile::encodeName(QDir::homePath() + "/flashtool"));
        qputenv("TONEBENCH_SIM_SOCKET", QFile::encodeName(QDir::homePath() + "/run/sim.sock"));
        QVERIFY(m_server.startInThread());
        hid();
    }
    void init()
    {
        useTestSettings();
        FlashkitConfig& c = FlashkitConfig::current();
        QString base = m_server.httpBase().toString();
        while (base.endsWith('/'))
            base.chop(1);
        c.firmwareServerUrl = base;
        c.progressPollMs = 20;
        c.pcStartDelayMs = kPcStartDelayMs;
        c.otgStartDelayR1Ms = kOtgDelayR1Ms;
        c.otgStartDelayR2Ms = kOtgDelayR2Ms;
        c.successRecheckDelayMs = 200;
        m_server.reset();
        SimHid::instance().reset();
        QTRY_VERIFY(!hid()->getConnected());
        QDir(flashtool::folder()).removeRecursively();
        // The tool's own run, quicker than its default.
        QVERIFY(QDir().mkpath(flashtool::folder()));
        QVERIFY(writeFile(flashtool::scenarioFile(), "ramp 0 100 25 20\nflash\nwrite success 1\n"));
        QDir(FirmwareFiles::downloadFolder()).removeRecursively();
        QFile::remove(Flashkit::detail::ProgressFile::path());

        m_hal = std::make_unique<ahal::SimAudioHal>();
        m_apps = std::make_unique<appcat::SimAppCatalog>();
        m_world = std::make_unique<simworld::SimWorld>(*m_hal, *m_apps);
        m_control = std::make_unique<simworld::ControlServer>(*m_world);
        QString error;
        QVERIFY2(m_control->start(simworld::ControlServer::defaultSocketPath(), &error), qPrintable(error));
    }
    void cleanup()
    {
        m_control.reset();
        m_world.reset();
        m_apps.reset();
        m_hal.reset();
        SimHid::instance().reset();
        m_server.setRefusingConnections(false);
    }
    void cleanupTestCase() { m_server.stop(); }

    void recovers_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("pcSerial");
        QTest::addColumn<QStringList>("pcTail");
        QTest::addColumn<QStringList>("otgTail");
        QTest::addColumn<int>("otgDelayMs");
        QTest::addColumn<QList<int>>("pidsAfter");
        QTest::addColumn<bool>("digests"); // the version answers carry "f_sha256"
        QTest::newRow("KT40 Live R2") << "kt40-live-r2" << "R2" << 155
                                      << QStringList{"--pid", "00ff", "--already-in-dfu"}
                                      << QStringList{"--pid", "001f"} << kOtgDelayR2Ms
                                      << QList<int>{0x000E, 0x001F} << true;
        QTest::newRow("KT40 Live R1") << "kt40-live-r1" << "R1" << 153
                                      << QStringList{"--pid", "0010", "--already-in-dfu"}
                                      << QStringList{"--pid", "0012", "--already-in-dfu"} << kOtgDelayR1Ms
                                      << QList<int>{0x0001, 0x0012} << true;
        // The answers as the server is only bound to give them: "f_ver" and
        // the notes, no digest. The files come over plain HTTP from this
        // computer.
        QTest::newRow("KT40 Live R2, no digests") << "kt40-live-r2" << "R2" << 155
                                                  << QStringList{"--pid", "00ff", "--already-in-dfu"}
                                                  << QStringList{"--pid", "001f"} << kOtgDelayR2Ms
                                                  << QList<int>{0x000E, 0x001F} << false;
    }
    void recovers()
    {
        QFETCH(QString, model);
        QFETCH(QString, prefix);
        QFETCH(int, pcSerial);
        QFETCH(QStringList, pcTail);
        QFETCH(QStringList, otgTail);
        QFETCH(int, otgDelayMs);
        QFETCH(QList<int>, pidsAfter);
        QFETCH(bool, digests);
        const int otgSerial = pcSerial + 1;
        if (!digests) {
            for (const QString& side : {QStringLiteral("MCU"), QStringLiteral("OTG")}) {
                const QString version = side == "MCU" ? "1.3.0" : "1.1.2";
                m_server.setVersionInfo(prefix + side, {version, "说明", "notes", false, {}});
            }
        }
        LogCapture lines;
        plugInUpdateMode(model);

        FirmwareUpgradeWidget w;
        SuccessScreen success(w);
        QSignalSpy shownVersions(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg);
        const CompletedCard completedCard(w);
        qint64 otgFoundMs = 0;
        // A listener of the host's: the dialog's steps leave it connected.
        // The OTG device is reported twice before the dialog's queued step
        // runs, as two device lists in a row do: one OTG run still.
        QObject host;
        connect(&w, &FirmwareUpgradeWidget::r2otgConnected, &host, [&] {
            if (!otgFoundMs) {
                otgFoundMs = QDateTime::currentMSecsSinceEpoch();
                emit w.r2otgConnected();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(success.seen(), kLong);
        QVERIFY(!failed(w));
        // The new versions come back over HID from the interface.
        QTRY_VERIFY_WITH_TIMEOUT(!shownVersions.isEmpty()
                                     && shownVersions.last().at(0).toString() == QStringLiteral("1.3.0"),
                                 kLong);
        QCOMPARE(shownVersions.last().at(1).toBool(), false);
        QCOMPARE(Access::devicePcVersion(w), QStringLiteral("1.3.0"));
        QCOMPARE(Access::deviceOtgVersion(w), QStringLiteral("1.1.2"));
        QVERIFY(completedCard.decided);
        QCOMPARE(completedCard.version, QStringLiteral("V1.3.0"));
        QVERIFY(!Access::isUpgrading(w));
        QVERIFY(!Access::autoRecoverRunning(w));
        // The interface left update mode.
        QCOMPARE(pluggedProductIds(), pidsAfter);

        // Versions first, then the PC file, then the OTG file.
        const auto log = m_server.requests();
        const QString project = prefix + "MCU";
        const int pcVersion = firstRequest(log, MakerServer::kInfoPath, "proj_name=" + project);
        const int otgVersion = firstRequest(log, MakerServer::kInfoPath, "proj_name=" + prefix + "OTG");
        const int pcFile = firstRequest(log, MakerServer::kFirmwarePath, QString("f_sn=%1").arg(pcSerial));
        const int otgFile = firstRequest(log, MakerServer::kFirmwarePath, QString("f_sn=%1").arg(otgSerial));
        QVERIFY(pcVersion >= 0 && otgVersion >= 0);
        QVERIFY(pcVersion < pcFile);
        QVERIFY(otgVersion < pcFile);
        QVERIFY(pcFile < otgFile);

        // One run per side: a run started twice would cut the first one off.
        QCOMPARE(lines.count("startUpgradeWithExternalTool pid="), 2);
        // Whether the answers carried a digest, and what that was taken for.
        QCOMPARE(lines.count("the server gave no SHA-256 for the PC firmware"), digests ? 0 : 2);
        QCOMPARE(lines.count("the server gave no SHA-256 for the OTG firmware"), digests ? 0 : 2);
        if (!digests)
            QVERIFY(lines.contains("is taken as it came over plain HTTP from this computer"));

        // The tool got the two files the server named, PC first.
        const QString folder = FirmwareFiles::downloadFolder();
        const QString pcPath = folder + "/" + prefix + "_PC1.3.0.bin";
        const QString otgPath = folder + "/" + prefix + "_OTG1.1.2.bin";
        const QList<QJsonObject> calls = toolCalls();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(argv(calls[0]), QStringList{pcPath} + pcTail);
        QCOMPARE(argv(calls[1]), QStringList{otgPath} + otgTail);
        QCOMPARE(calls[0].value("sha256").toString(), m_server.firmwareSha256(pcSerial));
        QCOMPARE(calls[1].value("sha256").toString(), m_server.firmwareSha256(otgSerial));
        QCOMPARE(qint64(calls[0].value("size").toInteger()), qint64(m_server.firmwareFile(pcSerial).size()));
        // The OTG run waits its delay after the OTG device is there (a coarse
        // timer may fire 5 % early).
        QVERIFY(otgFoundMs > 0);
        QVERIFY2(calls[1].value("startMs").toInteger() - otgFoundMs >= otgDelayMs * 95 / 100,
                 qPrintable(QString("OTG run %1 ms after the OTG device").arg(calls[1].value("startMs").toInteger()
                                                                            - otgFoundMs)));

        // The files lie in this user's own folder.
        QCOMPARE(folder, QDir::homePath() + "/AppData/Roaming/KelvoToneBench2x2/firmware");
        QCOMPARE(QFileInfo(folder).permissions()
                     & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                        | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(filesIn(folder), (QStringList{QFileInfo(otgPath).fileName(), QFileInfo(pcPath).fileName()}));

        // The OTG step ran once: later signals start nothing.
        emit w.r2otgConnected();
        emit w.r2otgConnected();
        QTest::qWait(otgDelayMs + 300);
        QCOMPARE(toolCalls().size(), 2);
    }

    // The flow for one side only, as a plan of 1 (PC) or 2 (OTG) has it: the
    // device in normal mode, its files downloaded, one run of the tool.
    void oneSide_data()
    {
        QTest::addColumn<int>("plan");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("pcAfter");
        QTest::addColumn<QString>("otgAfter");
        const QString folder = FirmwareFiles::downloadFolder();
        QTest::newRow("PC only") << 1 << QStringList{folder + "/R2_PC1.3.0.bin", "--pid", "000e"} << "1.3.0"
                                 << "1.0.5";
        QTest::newRow("OTG only") << 2 << QStringList{folder + "/R2_OTG1.1.2.bin", "--pid", "001f"} << "1.2.3"
                                  << "1.1.2";
    }
    void oneSide()
    {
        QFETCH(int, plan);
        QFETCH(QStringList, args);
        QFETCH(QString, pcAfter);
        QFETCH(QString, otgAfter);
        simworld::InterfaceSetup setup; // a KT40 Live R2 at 1.2.3 and 1.0.5
        QVERIFY(m_world->plug(setup));
        FlashkitConfig::current().pcStartDelayMs = 1500; // the PC connection screen stays a while
        FirmwareUpgradeWidget w;
        QTRY_COMPARE_WITH_TIMEOUT(Access::deviceOtgVersion(w), QStringLiteral("1.0.5"), kLong);
        QCOMPARE(w.findChild<QLabel*>("curVerLb")->text(), QStringLiteral("V1.2.3"));
        const CompletedCard completedCard(w);
        SuccessScreen success(w);
        // The OTG device is there already: its screen is up only until the
        // signal's queued step runs, so it is looked at when the signal comes.
        QObject host;
        QStringList otgScreen;
        connect(&w, &FirmwareUpgradeWidget::r2otgConnected, &host, [&] {
            if (shown(w, "tipMoiveLb"))
                otgScreen << w.findChild<QLabel*>("detectLb")->text();
        });

        Access::upgradePlan(w) = plan;
        Access::startDownloadAndUpgrade(w);
        if (plan == 1) {
            QTRY_VERIFY_WITH_TIMEOUT(shown(w, "tipMoiveLb"), kLong);
            QCOMPARE(w.findChild<QLabel*>("detectLb")->text(), QString::fromUtf8("正在检测USB接入..."));
        }
        QTRY_VERIFY_WITH_TIMEOUT(success.seen(), kLong);
        if (plan == 2)
            QCOMPARE(otgScreen, QStringList{QString::fromUtf8("正在检测OTG接入...")});
        QTRY_COMPARE_WITH_TIMEOUT(Access::devicePcVersion(w), pcAfter, kLong);
        QTRY_COMPARE_WITH_TIMEOUT(Access::deviceOtgVersion(w), otgAfter, kLong);
        QTRY_VERIFY_WITH_TIMEOUT(completedCard.decided, kLong);
        QCOMPARE(completedCard.version, QStringLiteral("V") + pcAfter);
        QCOMPARE(toolCalls().size(), 1);
        QCOMPARE(argv(toolCalls().first()), args);

        // The OTG step ran once.
        emit w.r2otgConnected();
        QTest::qWait(300);
        QCOMPARE(toolCalls().size(), 1);
    }

    // A download that goes wrong, or firmware that is not what the server
    // named, ends on the failure screen with no file flashed and none left.
    void downloadFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("otgAsked");
        QTest::newRow("PC file cut off") << "pc cut" << false;
        QTest::newRow("PC file not found") << "pc 404" << false;
        QTest::newRow("PC file empty") << "pc empty" << false;
        QTest::newRow("PC file with another SHA-256") << "pc sha" << false;
        QTest::newRow("PC file that stops coming") << "pc stall" << false;
        QTest::newRow("PC file announced as 2 GB") << "pc 2 GB" << false;
        QTest::newRow("OTG file cut off") << "otg cut" << true;
        QTest::newRow("OTG file with another SHA-256") << "otg sha" << true;
        QTest::newRow("OTG version with a digest that is no SHA-256") << "otg bad sha" << true;
        QTest::newRow("server out of reach") << "refused" << false;
    }
    void downloadFailures()
    {
        QFETCH(QString, fault);
        QFETCH(bool, otgAsked);
        MakerServer::Fault cut;
        cut.cutAfterBytes = 1000;
        MakerServer::Fault notFound;
        notFound.status = 404;
        MakerServer::VersionInfo wrongDigest{"1.3.0", "", "", true, QString(64, '0')};
        if (fault == "pc cut")
            m_server.setFault("/dnfile_test.aspx?f_sn=155", cut);
        else if (fault == "pc 404")
            m_server.setFault("/dnfile_test.aspx?f_sn=155", notFound);
        else if (fault == "pc empty")
            m_server.setFirmwareFile(155, QByteArray());
        else if (fault == "pc sha")
            m_server.setVersionInfo("R2MCU", wrongDigest);
        else if (fault == "pc stall") {
            MakerServer::Fault stall;
            stall.stallAfterBytes = 1000;
            m_server.setFault("/dnfile_test.aspx?f_sn=155", stall);
            FlashkitConfig::current().downloadStallMs = 500;
        } else if (fault == "pc 2 GB") {
            // Refused as the headers come: the stall time would end it only
            // long after the test gave up.
            MakerServer::Fault huge;
            huge.announcedLength = qint64(2) * 1024 * 1024 * 1024;
            huge.stallAfterBytes = 0;
            m_server.setFault("/dnfile_test.aspx?f_sn=155", huge);
            FlashkitConfig::current().downloadStallMs = 10 * kLong;
        } else if (fault == "otg cut")
            m_server.setFault("/dnfile_test.aspx?f_sn=156", cut);
        else if (fault == "otg sha")
            m_server.setVersionInfo("R2OTG", {"1.1.2", "", "", true, QString(64, 'a')});
        else if (fault == "otg bad sha")
            m_server.setVersionInfo("R2OTG", {"1.1.2", "", "", true, "not-a-digest"});
        else if (fault == "refused")
            QVERIFY(m_server.setRefusingConnections(true));
        plugInUpdateMode("kt40-live-r2");

        FirmwareUpgradeWidget w;
        QTRY_VERIFY_WITH_TIMEOUT(failed(w), kLong);
        QVERIFY(w.isVisible());
        QVERIFY(!shown(w, "checkLb"));
        QVERIFY(Access::autoRecoverRunning(w));
        QCOMPARE(toolCalls().size(), 0);
        QCOMPARE(m_server.requestCount(MakerServer::kFirmwarePath) > 1, otgAsked);
        const QString folder = FirmwareFiles::downloadFolder();
        const QStringList left = filesIn(folder);
        // A PC file that was right may stay; nothing else does.
        QVERIFY2(left.isEmpty() || (otgAsked && left == QStringList{"R2_PC1.3.0.bin"}), qPrintable(left.join(',')));
    }

    // A version answer that is no version names no file: the files are named
    // after the unknown version "104" inside the download folder, and the
    // digest the answer gave still holds the PC file to the server's bytes.
    void versionThatClimbsOutOfTheFolder()
    {
        MakerServer::Fault odd;
        odd.body = QJsonDocument(QJsonArray{QJsonObject{{"f_ver", "../../x"},
                                                        {"f_sha256", m_server.firmwareSha256(155)}}})
                       .toJson(QJsonDocument::Compact);
        m_server.setFault("/upinfo_test.aspx?proj_name=R2MCU", odd);
        // The run stops at the PC half: only the file it was handed matters here.
        QVERIFY(writeFile(flashtool::scenarioFile("00ff"), "write 30%\nwrite success 0\n"));
        plugInUpdateMode("kt40-live-r2");

        FirmwareUpgradeWidget w;
        QTRY_VERIFY_WITH_TIMEOUT(failed(w), kLong);
        QCOMPARE(Access::remotePcVersion(w), QStringLiteral("104"));
        QCOMPARE(w.findChild<QLabel*>("newVerLb")->text(), QStringLiteral("--"));
        const QString folder = FirmwareFiles::downloadFolder();
        QCOMPARE(toolCalls().size(), 1);
        QCOMPARE(argv(toolCalls().first()).value(0), folder + "/R2_PC104.bin");
        QCOMPARE(toolCalls().first().value("sha256").toString(), m_server.firmwareSha256(155));
        QDirIterator all(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QString name = QFileInfo(all.next()).fileName();
            QVERIFY2(!name.startsWith("x") && !name.contains(".."), qPrintable(name));
        }
    }

    // A first half that failed leaves nothing for the OTG device to start.
    void failedFirstHalfStartsNoOtgRun()
    {
        QDir().mkpath(flashtool::folder());
        QVERIFY(writeFile(flashtool::scenarioFile("00ff"), "write 30%\nwrite success 0\n"));
        plugInUpdateMode("kt40-live-r2");
        FirmwareUpgradeWidget w;
        QTRY_VERIFY_WITH_TIMEOUT(failed(w), kLong);
        QCOMPARE(toolCalls().size(), 1);
        QCOMPARE(Access::upgradePlan(w), 3);
        emit w.r2otgConnected();
        QTest::qWait(kOtgDelayR2Ms + 300);
        QCOMPARE(toolCalls().size(), 1);
        QVERIFY(failed(w));
    }

    // A flashing run that fails leaves both downloaded files where they
    // are, but nothing hands them to the tool again: the next recovery
    // downloads both afresh. The answers carry no digest, so a kept file
    // that had changed meanwhile would reach the tool unchecked.
    void failedRunKeepsFilesThatAreDownloadedAgain_data()
    {
        QTest::addColumn<QString>("pid");    // the run that fails
        QTest::addColumn<QString>("script"); // what it does
        QTest::addColumn<int>("runs");       // runs of the failed recovery
        QTest::addColumn<int>("stallMs");    // when its hang is seen; 0: the library's own time
        QTest::newRow("PC run ends with code 3") << "00ff" << "write 40%\nexit 3\n" << 1 << 0;
        QTest::newRow("PC run stops at 100%") << "00ff" << "write 100%\nhang\n" << 1 << 500;
        QTest::newRow("OTG run crashes") << "001f" << "write 40%\ncrash\n" << 2 << 0;
    }
    void failedRunKeepsFilesThatAreDownloadedAgain()
    {
        QFETCH(QString, pid);
        QFETCH(QString, script);
        QFETCH(int, runs);
        QFETCH(int, stallMs);
        m_server.setVersionInfo("R2MCU", {"1.3.0", "", "", false, {}});
        m_server.setVersionInfo("R2OTG", {"1.1.2", "", "", false, {}});
        // Only the hang is to be seen early: a run that has to succeed keeps
        // the library's own time, so that a busy machine's slow run is not
        // taken for a hang.
        if (stallMs > 0)
            FlashkitConfig::current().progressStallMs = stallMs;
        QVERIFY(writeFile(flashtool::scenarioFile(pid), script.toUtf8()));
        plugInUpdateMode("kt40-live-r2");
        const QString folder = FirmwareFiles::downloadFolder();
        const QStringList names{"R2_OTG1.1.2.bin", "R2_PC1.3.0.bin"};
        {
            FirmwareUpgradeWidget w;
            QTRY_VERIFY_WITH_TIMEOUT(failed(w), kLong);
            QCOMPARE(toolCalls().size(), runs);
            QCOMPARE(filesIn(folder), names);
            QCOMPARE(FirmwareFiles::sha256(folder + "/R2_PC1.3.0.bin"), m_server.firmwareSha256(155));
            QCOMPARE(FirmwareFiles::sha256(folder + "/R2_OTG1.1.2.bin"), m_server.firmwareSha256(156));
        }
        const int downloads = m_server.requestCount(MakerServer::kFirmwarePath);
        for (const QString& name : names)
            QVERIFY(writeFile(folder + "/" + name, "changed after the failed run"));
        QVERIFY(QFile::remove(flashtool::scenarioFile(pid)));
        QVERIFY(QFile::remove(flashtool::callsFile()));
        QVERIFY(m_world->unplug("kt40-live-r2"));
        plugInUpdateMode("kt40-live-r2");
        FlashkitConfig::current().progressStallMs = FlashkitConfig::defaults().progressStallMs;

        FirmwareUpgradeWidget w;
        SuccessScreen success(w);
        QTRY_VERIFY_WITH_TIMEOUT(success.seen(), kLong);
        QCOMPARE(m_server.requestCount(MakerServer::kFirmwarePath), downloads + 2);
        const QList<QJsonObject> calls = toolCalls();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].value("sha256").toString(), m_server.firmwareSha256(155));
        QCOMPARE(calls[1].value("sha256").toString(), m_server.firmwareSha256(156));
    }
};

TB_TEST_MAIN(TestFirmwareRecovery)
#include "tst_firmwarerecovery.moc"
