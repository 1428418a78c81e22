// Every program of bench/ and tools/ that the build makes answers -h and
// --help with its usage on standard output and status 0, and an unknown
// option with the usage on standard error and status 2, before it starts
// anything: run without a display, in a folder of its own that stays empty,
// and without ever printing what it prints once its work has begun.
// CMake names the programs (TB_PROGRAMS, separated by colons).

#include "TestMain.h"

#include <QDir>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// What each program prints once it has started its work, on either
// channel; empty for those whose start shows only in the files they make.
const QHash<QString, QString> kStarted = {
    {QStringLiteral("bench_audioload"), QStringLiteral("pad s/min")},
    {QStringLiteral("bench_audiomemory"), QStringLiteral("before MiB")},
    {QStringLiteral("bench_bare_window"), QStringLiteral("entering event loop")},
    {QStringLiteral("bench_playbin_volume"), QString()}, // GStreamer's registry in the home folder
    {QStringLiteral("bench_baseline"), QStringLiteral("Run on (")}, // Google Benchmark's context line
    {QStringLiteral("bench_core"), QStringLiteral("Run on (")},
    {QStringLiteral("bench_flashkit"), QStringLiteral("Run on (")},
    {QStringLiteral("bench_mixer"), QStringLiteral("Run on (")},
    {QStringLiteral("bench_plugins"), QStringLiteral("Run on (")},
    {QStringLiteral("bench_plugsift"), QStringLiteral("Run on (")},
    {QStringLiteral("bench_routing"), QStringLiteral("Run on (")},
    {QStringLiteral("bench_scanpool"), QStringLiteral("Run on (")},
    {QStringLiteral("bench_sessions"), QStringLiteral("Run on (")},
    {QStringLiteral("bench_streamprobe"), QStringLiteral("probing ")},
    {QStringLiteral("coredemo"), QStringLiteral("Configuration folder:")},
    {QStringLiteral("ditto"), QString()},
    {QStringLiteral("flashkitdemo"), QStringLiteral("tbsim socket")},
    {QStringLiteral("hidprobe"), QStringLiteral("[probe]")},
    {QStringLiteral("hostdemo"), QStringLiteral("home folder:")},
    {QStringLiteral("KelvoFirmwareUpdata.exe"), QStringLiteral("to product id")},
    {QStringLiteral("mixerdemo"), QStringLiteral("on the headphones")},
    {QStringLiteral("open"), QString()}, // the record it appends to
    {QStringLiteral("panelkitdemo"), QStringLiteral("hidConnectFinished")},
    {QStringLiteral("tapdemo"), QStringLiteral("captured:")},
    {QStringLiteral("tb-routing-demo"), QStringLiteral("app's own device")},
    {QStringLiteral("tbserver"), QStringLiteral("http://127.0.0.1")},
    {QStringLiteral("tbsim"), QStringLiteral("simulated world at")},
    {QStringLiteral("vstdemo"), QStringLiteral("chain In 1")},
};

struct Result {
    int status = -1;
    QString out;
    QString err;
    QStringList made; // what appeared in the program's folder
};

// The program in a folder of its own (home, temporary and runtime folders,
// working folder) without a display; started at once, so that the runs of a
// row go side by side.
class Run
{
public:
    Run(const QString& program, const QString& option)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "XDG_CACHE_HOME", "TONEBENCH_FLASHTOOL_DIR", "TONEBENCH_SIM_SOCKET"})
            env.remove(QString::fromLatin1(name));
        for (const char* name : {"HOME", "TMPDIR", "XDG_RUNTIME_DIR"})
            env.insert(QString::fromLatin1(name), m_box.path());
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_box.path());
        m_process.start(QDir(QFile::decodeName(TB_PROGRAM_FOLDER)).filePath(program), {option});
        m_process.closeWriteChannel();
    }

    Result finish()
    {
        Result result;
        if (!m_box.isValid())
            return result;
        if (!m_process.waitForFinished(120000)) {
            m_process.kill();
            m_process.waitForFinished();
        } else {
            result.status = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
        }
        result.out = QString::fromLocal8Bit(m_process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(m_process.readAllStandardError());
        result.made =
            QDir(m_box.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        return result;
    }

private:
    QTemporaryDir m_box;
    QProcess m_process;
};

QByteArray said(const QString& option, const Result& r)
{
    return QStringLiteral("%1: status %2, made [%3]\n--- out:\n%4--- err:\n%5")
        .arg(option)
        .arg(r.status)
        .arg(r.made.join(QStringLiteral(", ")), r.out.left(2000), r.err.left(2000))
        .toLocal8Bit();
}

} // namespace

class TestProgramOptions : public QObject
{
    Q_OBJECT

private slots:
    void answeredBeforeAnythingStarts_data()
    {
        QTest::addColumn<QString>("program");
        const QStringList programs = QStringLiteral(TB_PROGRAMS).split(u':', Qt::SkipEmptyParts);
        for (const QString& program : programs)
            QTest::newRow(qPrintable(program)) << program;
    }
    void answeredBeforeAnythingStarts()
    {
        QFETCH(QString, program);
        QVERIFY2(kStarted.contains(program), "a program this test does not know: add what it prints once started");
        const QString started = kStarted.value(program);
        const auto quiet = [&started](const Result& r) {
            return r.made.isEmpty() && (started.isEmpty() || (!r.out.contains(started) && !r.err.contains(started)));
        };

        Run helpRun(program, QStringLiteral("-h"));
        Run longHelpRun(program, QStringLiteral("--help"));
        Run unknownRun(program, QStringLiteral("--bogus"));
        const Result help = helpRun.finish();
        const Result longHelp = longHelpRun.finish();
        const Result unknown = unknownRun.finish();
        QVERIFY2(help.status == 0 && help.out.contains(QStringLiteral("usage"), Qt::CaseInsensitive)
                     && help.err.isEmpty() && quiet(help),
                 said(QStringLiteral("-h"), help));
        QVERIFY2(longHelp.status == 0 && longHelp.out == help.out && longHelp.err.isEmpty() && quiet(longHelp),
                 said(QStringLiteral("--help"), longHelp));
        QVERIFY2(unknown.status == 2 && unknown.out.isEmpty() && unknown.err.contains(help.out) && quiet(unknown),
                 said(QStringLiteral("--bogus"), unknown));
    }
};

TB_TEST_GUILESS_MAIN(TestProgramOptions)
#include "tst_programoptions.moc"
