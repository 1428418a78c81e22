// One flashing run of the dialog with the stand-in tool: the command line,
// the progress file's rules (ramp, stall, 0%, 100%, the finished line, no
// file), a tool that ends by itself just as a stall is ended, the two halves
// of a recovery, and the runs that must not start.

#include "TestMain.h"

#include "FlashkitFixture.h"

#include "ClickableProgressBar.h"
#include "FirmwareFiles.h"
#include "FlashToolFiles.h"
#include "ProgressFile.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTextEdit>
#include <QThread>

#include <cerrno>
#include <csignal>

#include <sys/wait.h>

using namespace fktest;
using Flashkit::detail::FirmwareFiles;

namespace {

constexpr int kLong = 15000;
const QColor kSecondHalf(248, 74, 75);
const QColor kNormalProgress(73, 74, 86);

QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// What the tool does on its next run (for one product id, or for any).
void scenario(const QStringList& lines, const QString& pidHex = QString())
{
    QDir().mkpath(flashtool::folder());
    QVERIFY(writeFile(flashtool::scenarioFile(pidHex), lines.join('\n').toUtf8() + '\n'));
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

ClickableProgressBar* bar(FirmwareUpgradeWidget& w)
{
    return w.findChild<ClickableProgressBar*>("progressBar");
}

bool shown(FirmwareUpgradeWidget& w, const char* name)
{
    auto* widget = w.findChild<QWidget*>(name);
    return widget && widget->isVisibleTo(&w);
}

QString text(FirmwareUpgradeWidget& w, const char* name)
{
    return w.findChild<QLabel*>(name)->text();
}

bool succeeded(FirmwareUpgradeWidget& w)
{
    return shown(w, "checkLb") && shown(w, "completeLb");
}

bool failed(FirmwareUpgradeWidget& w)
{
    return shown(w, "failTextLb") && Access::failureRetryState(w);
}

bool toolAlive(const QJsonObject& call)
{
    return ::kill(pid_t(call.value("pid").toInteger()), 0) == 0;
}

// Whether a child process has ended, without reaping it: the dialog's
// QProcess learns of the end only when its event loop next runs.
bool endedUnseen(qint64 pid)
{
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0)
        return errno == ECHILD; // Qt's child handler reaped it already
    return info.si_pid == pid;
}

// Holds the dialog inside its judgment of a progress file that stood still,
// after its read of the file and before its end of the tool, and lets the
// tool, waiting at "await", finish its run meanwhile: the order a busy
// machine may give. The dialog logs the stall right before it ends the tool.
class FinishAtTheStall
{
public:
    FinishAtTheStall(QProcess* tool, const QString& latch) : m_tool(tool), m_latch(latch)
    {
        QMutexLocker lock(&mutex());
        m_previous = qInstallMessageHandler(&FinishAtTheStall::handler);
        current() = this;
    }
    ~FinishAtTheStall()
    {
        QMutexLocker lock(&mutex());
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    // The tool had ended when the dialog went on to end it.
    bool toolEndedFirst() const { return m_toolEndedFirst; }

private:
    static FinishAtTheStall*& current()
    {
        static FinishAtTheStall* instance = nullptr;
        return instance;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        FinishAtTheStall* self = nullptr;
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker lock(&mutex());
            self = current();
            previous = self ? self->m_previous : nullptr;
        }
        // Only the dialog's own line, on its thread, once.
        if (self && !self->m_held && type == QtWarningMsg && QThread::currentThread() == qApp->thread()
            && message.contains(QString::fromUtf8("停滞"))) {
            self->m_held = true;
            QFile latch(self->m_latch);
            if (latch.open(QIODevice::WriteOnly)) {
                latch.close();
                const qint64 pid = self->m_tool->processId();
                QDeadlineTimer bound(20000);
                while (!endedUnseen(pid) && !bound.hasExpired())
                    QThread::msleep(5);
                self->m_toolEndedFirst = endedUnseen(pid);
            }
        }
        if (previous)
            previous(type, context, message);
    }

    QProcess* m_tool;
    QString m_latch;
    QtMessageHandler m_previous = nullptr;
    bool m_held = false;
    bool m_toolEndedFirst = false;
};

} // namespace

class TestFirmwareFlashing : public QObject
{
    Q_OBJECT

    // The files of a run as the download leaves them: one per side, with
    // the digest the server named.
    QString m_pcFile;
    QString m_otgFile;
    QByteArray m_pcBytes = MakerFirmware("PC");
    QByteArray m_otgBytes = MakerFirmware("OTG");

    static QByteArray MakerFirmware(const QByteArray& side)
    {
        QByteArray bytes;
        for (int i = 0; i < 512; ++i)
            bytes += "firmware-" + side + '-' + QByteArray::number(i) + '\n';
        return bytes;
    }

    // A dialog in the middle of a recovery whose files are downloaded.
    void prepare(FirmwareUpgradeWidget& w, int plan)
    {
        Access::upgradePlan(w) = plan;
        Access::isUpgrading(w) = true;
        Access::autoRecoverRunning(w) = true;
        Access::pcFirmwarePath(w) = m_pcFile;
        Access::pcFirmwareSha256(w) = sha256Of(m_pcBytes);
        Access::otgFirmwarePath(w) = m_otgFile;
        Access::otgFirmwareSha256(w) = sha256Of(m_otgBytes);
    }

private slots:
    void initTestCase()
    {
        qputenv("TONEBENCH_FLASHTOOL_DIR", QFile::encodeName(QDir::homePath() + "/flashtool"));
        hid();
    }
    void init()
    {
        useTestSettings();
        FlashkitConfig& c = FlashkitConfig::current();
        c.progressPollMs = 20;
        // Long enough that a busy machine's pauses of the tool are no stall.
        c.progressStallMs = 3000;
        c.successRecheckDelayMs = 100;
        QDir(flashtool::folder()).removeRecursively();
        QDir().mkpath(flashtool::folder());
        QFile::remove(Flashkit::detail::ProgressFile::path());
        const QString folder = FirmwareFiles::downloadFolder();
        QVERIFY(FirmwareFiles::prepareFolder(folder));
        m_pcFile = folder + "/R2_PC1.3.0.bin";
        m_otgFile = folder + "/R2_OTG1.1.2.bin";
        QVERIFY(writeFile(m_pcFile, m_pcBytes));
        QVERIFY(writeFile(m_otgFile, m_otgBytes));
    }

    void toolIsBesideTheProgram()
    {
        FirmwareUpgradeWidget w;
        QCOMPARE(Access::toolPath(w), QCoreApplication::applicationDirPath() + "/KelvoFirmwareUpdata.exe");
        QVERIFY(QFileInfo(Access::toolPath(w)).isExecutable());
        QCOMPARE(Access::firmwareTxtPath(w), QDir::homePath() + "/AppData/Roaming/KelvoToneBench2x2/Firmware_bin.txt");
    }

    void commandLine_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("pid");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("R2 PC in update mode") << 1 << 0x00FF << QStringList{"--pid", "00ff", "--already-in-dfu"};
        QTest::newRow("R2 PC in normal mode") << 1 << 0x000E << QStringList{"--pid", "000e"};
        QTest::newRow("R2 OTG in update mode") << 1 << 0x0065 << QStringList{"--pid", "0065", "--already-in-dfu"};
        QTest::newRow("R2 OTG in normal mode") << 1 << 0x001F << QStringList{"--pid", "001f"};
        QTest::newRow("R1 PC in update mode") << 0 << 0x0010 << QStringList{"--pid", "0010", "--already-in-dfu"};
        QTest::newRow("R1 OTG, one id in both modes") << 0 << 0x0012 << QStringList{"--pid", "0012", "--already-in-dfu"};
    }
    void commandLine()
    {
        QFETCH(int, model);
        QFETCH(int, pid);
        QFETCH(QStringList, tail);
        FirmwareUpgradeWidget w;
        w.setDeviceModel(Flashkit::DeviceModel(model));
        QCOMPARE(Access::buildDfuArgs(w, m_pcFile, pid), QStringList{m_pcFile} + tail);
    }

    // The tool's progress file decides how a run ends, unless the tool itself
    // fails: an exit code other than 0 or a crash is a failure whatever the
    // file says.
    void progressRules_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("runLimitMs");
        QTest::newRow("ramp, then success 1") << QStringList{"ramp 0 100 25 20", "write success 1"} << true << 0;
        QTest::newRow("success 0") << QStringList{"write 40%", "write success 0"} << false << 0;
        QTest::newRow("success without a status") << QStringList{"write success"} << false << 0;
        QTest::newRow("a percentage that stops") << QStringList{"write 37%", "hang"} << false << 0;
        QTest::newRow("a percentage that moves on in time")
            << QStringList{"write 37%", "sleep 200", "write 38%", "sleep 200", "write success 1"} << true << 0;
        QTest::newRow("a first 0% starts no clock while the tool works")
            << QStringList{"write 0%", "sleep 4000", "write 60%", "write success 1"} << true << 0;
        QTest::newRow("100% and the tool ends") << QStringList{"write 100%", "exit 0"} << true << 0;
        QTest::newRow("100% and the tool never ends") << QStringList{"write 100%", "hang"} << false << 0;
        QTest::newRow("100% and the tool crashes") << QStringList{"write 100%", "crash"} << false << 0;
        QTest::newRow("100% and the tool ends with code 3") << QStringList{"write 100%", "exit 3"} << false << 0;
        QTest::newRow("success 1 and the tool ends with code 3")
            << QStringList{"ramp 0 100 50 20", "write success 1", "exit 3"} << false << 0;
        QTest::newRow("success 1 and the tool crashes") << QStringList{"write success 1", "crash"} << false << 0;
        QTest::newRow("success 1, then the tool ends a while later with code 3")
            << QStringList{"write success 1", "sleep 300", "exit 3"} << false << 0;
        QTest::newRow("success 1 and a tool that does not end") << QStringList{"write success 1", "hang"} << true << 0;
        QTest::newRow("no progress file") << QStringList{"exit 1"} << false << 0;
        QTest::newRow("an emptied progress file") << QStringList{"write 10%", "truncate", "exit 0"} << false << 0;
        QTest::newRow("a removed progress file") << QStringList{"write 50%", "remove", "exit 0"} << false << 0;
        QTest::newRow("0% left by a tool that ended") << QStringList{"write 0%", "exit 0"} << false << 0;
        // A run limit well past the tool's start on a busy machine: the 0% has to come first.
        QTest::newRow("0% and a tool that never ends") << QStringList{"write 0%", "hang"} << false << 8000;
    }
    void progressRules()
    {
        QFETCH(QStringList, script);
        QFETCH(bool, success);
        QFETCH(int, runLimitMs);
        if (runLimitMs > 0)
            FlashkitConfig::current().toolRunLimitMs = runLimitMs;
        scenario(script);
        FirmwareUpgradeWidget w;
        prepare(w, 1);
        Access::startUpgradeWithExternalTool(w, m_pcFile, 0x00FF);
        QVERIFY(Access::progressTimer(w)->isActive());
        QVERIFY(Access::dfuTimer(w)->isActive());
        QVERIFY(!shown(w, "buttonTextLb"));
        QVERIFY(shown(w, "upgradingLb"));

        QTRY_VERIFY_WITH_TIMEOUT(succeeded(w) || failed(w), kLong);
        QCOMPARE(succeeded(w), success);
        QCOMPARE(failed(w), !success);
        QVERIFY(!Access::progressTimer(w)->isActive());
        QCOMPARE(Access::process(w)->state(), QProcess::NotRunning);

        const QList<QJsonObject> calls = toolCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(argv(calls[0]), (QStringList{m_pcFile, "--pid", "00ff", "--already-in-dfu"}));
        QCOMPARE(calls[0].value("sha256").toString(), sha256Of(m_pcBytes));
        QVERIFY(!toolAlive(calls[0]));
        if (success) {
            QCOMPARE(bar(w)->value(), 100);
            QVERIFY(!Access::isUpgrading(w));
            QVERIFY(!Access::autoRecoverRunning(w));
            QVERIFY(Access::postUpgradeWait(w));
        } else {
            QCOMPARE(bar(w)->value(), 0);
            QVERIFY(bar(w)->isClickable());
            QVERIFY(!Access::isUpgrading(w));
            QCOMPARE(text(w, "buttonTextLb"), QString::fromUtf8("我已拔插设备，重新升级"));
        }
    }

    // A recovery flashes the PC side (bar 0 to 50) and then the OTG side (50
    // to 100); between them the OTG connection screen asks for the cable.
    void twoHalves()
    {
        scenario({"write 40%", "sleep 500", "write success 1"}, "00ff");
        scenario({"write 2%", "sleep 600", "write 60%", "sleep 600", "write success 1"}, "001f");
        FirmwareUpgradeWidget w;
        prepare(w, 3);
        Access::startUpgradeWithExternalTool(w, m_pcFile, 0x00FF);
        QTRY_COMPARE_WITH_TIMEOUT(bar(w)->value(), 20, kLong);
        QCOMPARE(text(w, "upgradeProgDisPlay"), QStringLiteral("20%"));

        QTRY_VERIFY_WITH_TIMEOUT(Access::pcUpgradeCompleted(w), kLong);
        QCOMPARE(bar(w)->value(), 50);
        QCOMPARE(text(w, "upgradeProgDisPlay"), QStringLiteral("50%"));
        QCOMPARE(bar(w)->progressColor(), kSecondHalf);
        QVERIFY(shown(w, "tipMoiveLb"));
        QVERIFY(!shown(w, "verCompLb"));
        QCOMPARE(text(w, "detectLb"), QString::fromUtf8("正在检测OTG接入..."));
        QCOMPARE(text(w, "guideLb"), Access::otgGuideText(w));
        QVERIFY(Access::isUpgrading(w));
        QVERIFY(!succeeded(w));

        Access::startUpgradeWithExternalTool(w, m_otgFile, 0x001F);
        // Up to 2% the OTG connection screen stays.
        QTRY_COMPARE_WITH_TIMEOUT(bar(w)->value(), 51, kLong);
        QVERIFY(shown(w, "tipMoiveLb"));
        QCOMPARE(bar(w)->progressColor(), kSecondHalf);
        QTRY_COMPARE_WITH_TIMEOUT(bar(w)->value(), 80, kLong);
        QCOMPARE(text(w, "upgradeProgDisPlay"), QStringLiteral("80%"));
        QVERIFY(!shown(w, "tipMoiveLb"));
        QVERIFY(shown(w, "verCompLb"));
        QVERIFY(shown(w, "upgradeProgDisPlay"));
        QCOMPARE(bar(w)->progressColor(), kNormalProgress);
        QTRY_VERIFY_WITH_TIMEOUT(succeeded(w), kLong);
        QCOMPARE(bar(w)->value(), 100);

        const QList<QJsonObject> calls = toolCalls();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(argv(calls[0]), (QStringList{m_pcFile, "--pid", "00ff", "--already-in-dfu"}));
        QCOMPARE(argv(calls[1]), (QStringList{m_otgFile, "--pid", "001f"}));
        QCOMPARE(calls[1].value("sha256").toString(), sha256Of(m_otgBytes));
    }

    // A tool whose progress stood still long enough to be ended may finish
    // its run between the dialog's read of its file and that end, as on a
    // busy machine: what it left then decides, as for any tool that ended by
    // itself. The OTG half of a recovery, where a busy machine showed it.
    void toolThatFinishesAsItIsEnded_data()
    {
        QTest::addColumn<QStringList>("finish"); // the tool's last commands, once let go
        QTest::addColumn<bool>("success");
        QTest::newRow("success 1, code 0") << QStringList{"write success 1"} << true;
        QTest::newRow("100% left, code 0") << QStringList{} << true;
        QTest::newRow("success 1, code 3") << QStringList{"write success 1", "exit 3"} << false;
    }
    void toolThatFinishesAsItIsEnded()
    {
        QFETCH(QStringList, finish);
        QFETCH(bool, success);
        const QString latch = flashtool::folder() + "/let-go";
        scenario(QStringList{"write 100%", "await " + latch} + finish);
        FirmwareUpgradeWidget w;
        prepare(w, 3);
        Access::pcUpgradeCompleted(w) = true;
        const FinishAtTheStall hold(Access::process(w), latch);
        Access::startUpgradeWithExternalTool(w, m_otgFile, 0x001F);

        QTRY_VERIFY_WITH_TIMEOUT(succeeded(w) || failed(w), kLong);
        QVERIFY(hold.toolEndedFirst());
        QCOMPARE(Access::process(w)->exitStatus(), QProcess::NormalExit);
        QCOMPARE(succeeded(w), success);
        QCOMPARE(failed(w), !success);
        QVERIFY(!Access::progressTimer(w)->isActive());
        QCOMPARE(toolCalls().size(), 1);
        if (success) {
            QCOMPARE(bar(w)->value(), 100);
            QVERIFY(Access::postUpgradeWait(w));
        } else {
            QCOMPARE(Access::upgradePlan(w), 2);
        }
    }

    // The path goes to the tool as one argument: no shell splits or expands it.
    void firmwarePathIsOneArgument()
    {
        const QString folder = QDir::homePath() + "/Kelvo Bridge/$(touch pwned) 'x' \"y\"";
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + "/R2_PC1.3.0.bin";
        QVERIFY(writeFile(file, m_pcBytes));
        scenario({"write success 1"});
        FirmwareUpgradeWidget w;
        prepare(w, 1);
        Access::pcFirmwarePath(w) = file;
        Access::startUpgradeWithExternalTool(w, file, 0x000E);
        QTRY_VERIFY_WITH_TIMEOUT(succeeded(w), kLong);
        const QList<QJsonObject> calls = toolCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(argv(calls[0]), (QStringList{file, "--pid", "000e"}));
        QDirIterator all(QDir::homePath(), QDirIterator::Subdirectories);
        while (all.hasNext())
            QVERIFY(!all.next().endsWith("/pwned"));
    }

    void failureInTheSecondHalfLeavesTheOtgSide()
    {
        scenario({"write 30%", "write success 0"});
        FirmwareUpgradeWidget w;
        prepare(w, 3);
        Access::pcUpgradeCompleted(w) = true;
        Access::startUpgradeWithExternalTool(w, m_otgFile, 0x001F);
        QTRY_VERIFY_WITH_TIMEOUT(failed(w), kLong);
        QCOMPARE(Access::upgradePlan(w), 2);
    }

    // A progress file that stays from an earlier run would be read as this
    // run's ("success 1"): the run does not start.
    void progressFileThatCannotBeRemovedStopsTheRun()
    {
        FirmwareUpgradeWidget w;
        prepare(w, 1);
        const QString progress = Access::firmwareTxtPath(w);
        QVERIFY(QDir().mkpath(progress));
        QVERIFY(writeFile(progress + "/success 1", "success 1\n"));
        Access::startUpgradeWithExternalTool(w, m_pcFile, 0x00FF);
        QVERIFY(failed(w));
        QVERIFY(!Access::progressTimer(w)->isActive());
        QCOMPARE(Access::process(w)->state(), QProcess::NotRunning);
        QCOMPARE(toolCalls().size(), 0);
        QVERIFY(QDir(progress).removeRecursively());
    }

    void staleProgressFileIsRemovedBeforeTheRun()
    {
        scenario({"write 10%", "hang"});
        FirmwareUpgradeWidget w;
        prepare(w, 1);
        QVERIFY(writeFile(Access::firmwareTxtPath(w), "100%\nsuccess 1\n"));
        Access::startUpgradeWithExternalTool(w, m_pcFile, 0x00FF);
        QTRY_COMPARE_WITH_TIMEOUT(bar(w)->value(), 10, kLong);
        QVERIFY(!succeeded(w));
    }

    // A run that cannot start ends on the failure screen; firmware that is
    // not the server's is never handed to the tool, and is removed.
    void runsThatDoNotStart_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("fileRemoved");
        QTest::newRow("no tool") << "tool" << false;
        QTest::newRow("no firmware file") << "missing" << false;
        QTest::newRow("an empty path") << "empty path" << false;
        QTest::newRow("firmware changed after its download") << "swapped" << true;
        QTest::newRow("no digest from the server") << "no digest" << true;
        QTest::newRow("a file the flow did not download") << "foreign" << false;
    }
    void runsThatDoNotStart()
    {
        QFETCH(QString, fault);
        QFETCH(bool, fileRemoved);
        QTemporaryDir emptyFolder;
        FirmwareUpgradeWidget w;
        prepare(w, 1);
        QString file = m_pcFile;
        const QString foreign = QDir::homePath() + "/R2_PC9.9.9.bin";
        if (fault == "tool")
            FlashkitConfig::current().toolFolder = emptyFolder.path();
        else if (fault == "missing")
            QVERIFY(QFile::remove(m_pcFile));
        else if (fault == "empty path")
            file.clear();
        else if (fault == "swapped")
            QVERIFY(writeFile(m_pcFile, "not the server's firmware"));
        else if (fault == "no digest")
            Access::pcFirmwareSha256(w).clear();
        else if (fault == "foreign") {
            QVERIFY(writeFile(foreign, m_pcBytes));
            file = foreign;
        }
        Access::startUpgradeWithExternalTool(w, file, 0x00FF);
        QVERIFY(failed(w));
        QVERIFY(!Access::progressTimer(w)->isActive());
        QVERIFY(!Access::dfuTimer(w)->isActive());
        QCOMPARE(Access::process(w)->state(), QProcess::NotRunning);
        QCOMPARE(toolCalls().size(), 0);
        if (fileRemoved)
            QVERIFY(!QFile::exists(m_pcFile));
        if (fault == "foreign")
            QVERIFY(QFile::exists(foreign));
    }

    // Our stand-in takes the dialog's command line and nothing else: any
    // other is refused with its usage before anything is recorded or
    // written; a file it cannot flash is refused after the call is recorded.
    void toolRefusesOtherCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("nothing") << QStringList{} << 2;
        QTest::newRow("upper-case id") << QStringList{"@", "--pid", "00FF"} << 2;
        QTest::newRow("short id") << QStringList{"@", "--pid", "ff"} << 2;
        QTest::newRow("an option of its own") << QStringList{"@", "--pid", "00ff", "--force"} << 2;
        QTest::newRow("one word too many") << QStringList{"@", "--pid", "00ff", "--already-in-dfu", "x"} << 2;
        QTest::newRow("a relative firmware path") << QStringList{"R2_PC1.3.0.bin", "--pid", "00ff"} << 3;
        QTest::newRow("an empty firmware file") << QStringList{"@empty", "--pid", "00ff"} << 3;
    }
    void toolRefusesOtherCommandLines()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        const QString empty = QDir::homePath() + "/empty.bin";
        QVERIFY(writeFile(empty, {}));
        for (QString& a : args) {
            if (a == "@")
                a = m_pcFile;
            else if (a == "@empty")
                a = empty;
        }
        FirmwareUpgradeWidget w;
        QProcess tool;
        tool.start(Access::toolPath(w), args);
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), exitCode);
        QVERIFY(!QFile::exists(Access::firmwareTxtPath(w)));
        QCOMPARE(toolCalls().size(), exitCode == 2 ? 0 : 1);
        if (exitCode == 2)
            QVERIFY(tool.readAllStandardError().startsWith("usage: KelvoFirmwareUpdata.exe"));
    }
};

TB_TEST_MAIN(TestFirmwareFlashing)
#include "tst_firmwareflashing.moc"
