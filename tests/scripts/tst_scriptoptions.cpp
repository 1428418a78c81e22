// The scripts' own decisions, with the programs they would start replaced by
// stand-ins on PATH that only note their call: -h, --help and unknown
// options are answered before anything is installed or built; the package
// check installs exactly what is missing; the first command configures its
// build folder only when the folder is not configured with its options; the
// fuzz script hands its seconds to every target.
// The scripts folder is named by the environment (TB_TEST_SCRIPTS, set by
// CTest).

#include "TestMain.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The programs the scripts install, configure, build or test with.
const QStringList kRecorded = {QStringLiteral("apt-get"), QStringLiteral("dpkg-query"), QStringLiteral("sudo"),
                               QStringLiteral("cmake"), QStringLiteral("ninja"), QStringLiteral("ctest"),
                               QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xvfb-run")};

bool writeExecutable(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A line of the calls file: "<program> <arguments>".
QByteArray recorder(const QString& program, const QString& calls)
{
    return "#!/usr/bin/env bash\necho \"" + program.toUtf8() + " $*\" >>'" + calls.toUtf8() + "'\n";
}

struct Result {
    int status = -1;
    QString out;
    QString err;
};

class Sandbox
{
public:
    Sandbox()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("stubs"));
        for (const QString& program : kRecorded)
            stub(program, recorder(program, calls()));
    }
    bool valid() const { return m_dir.isValid(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QString calls() const { return path(QStringLiteral("calls.txt")); }
    QStringList callLines() const
    {
        return readText(calls()).split(u'\n', Qt::SkipEmptyParts);
    }
    void clearCalls() const { QFile::remove(calls()); }
    bool stub(const QString& program, const QByteArray& text) const
    {
        return writeExecutable(path(QStringLiteral("stubs/") + program), text);
    }

    Result run(const QString& script, const QStringList& arguments,
               const QList<QPair<QString, QString>>& variables = {}) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), path(QStringLiteral("stubs")) + u':' + env.value(QStringLiteral("PATH")));
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TB_FUZZ_TARGETS"})
            env.remove(QString::fromLatin1(name));
        for (const auto& [name, value] : variables)
            env.insert(name, value);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("bash"), QStringList{script} + arguments);
        Result result;
        if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private:
    QTemporaryDir m_dir;
};

// A build folder whose ToneBench notes its arguments and whose tbserver
// gives addresses and waits for its lifeline to close, as the real ones do.
bool makeFakeBuild(const QString& build, const QString& argumentsFile)
{
    return QDir().mkpath(build + QStringLiteral("/bin"))
        && writeExecutable(build + QStringLiteral("/bin/ToneBench"),
                           "#!/bin/sh\nprintf '%s\\n' \"$@\" >'" + argumentsFile.toUtf8() + "'\n")
        && writeExecutable(build + QStringLiteral("/bin/tbserver"),
                           "#!/bin/sh\necho 'http http://127.0.0.1:9'\necho 'https https://127.0.0.1:9'\n"
                           "echo 'ca /dev/null'\nexec cat >/dev/null\n");
}

// The files of scripts/ that a copy of the tree's first command needs.
bool copyScripts(const QString& from, const QString& to, const QByteArray& packageList)
{
    if (!QDir().mkpath(to))
        return false;
    for (const char* name : {"run.sh", "run-local.sh", "install-deps.sh", "usage.sh", "fuzz.sh"}) {
        const QString target = to + u'/' + QString::fromLatin1(name);
        if (!QFile::copy(from + u'/' + QString::fromLatin1(name), target)
            || !QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
    }
    QFile list(to + QStringLiteral("/debian-packages.txt"));
    return list.open(QIODevice::WriteOnly) && list.write(packageList) == packageList.size();
}

bool replaceInFile(const QString& path, const QString& before, const QString& after)
{
    QString text = readText(path);
    if (!text.contains(before))
        return false;
    text.replace(before, after);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) > 0;
}

} // namespace

class TestScriptOptions : public QObject
{
    Q_OBJECT

    QString m_scripts;

private slots:
    void initTestCase()
    {
        m_scripts = qEnvironmentVariable("TB_TEST_SCRIPTS");
        QVERIFY2(QFile::exists(m_scripts + QStringLiteral("/usage.sh")),
                 "TB_TEST_SCRIPTS names no scripts folder: run this test through ctest");
    }

    void answeredBeforeAnythingRuns_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");

        // The usage on standard output for help, on standard error otherwise.
        const QString testUsage = QStringLiteral("bash scripts/test.sh");
        const QString shotsUsage = QStringLiteral("scripts/screenshots.sh [BUILD_FOLDER [IMAGE_FOLDER]]");
        const QString localUsage = QStringLiteral("scripts/run-local.sh BUILD_FOLDER [ToneBench arguments...]");
        const QString runUsage = QStringLiteral("bash scripts/run.sh [ToneBench arguments...]");
        const QString depsUsage = QStringLiteral("bash scripts/install-deps.sh");
        const QString fuzzUsage = QStringLiteral("bash scripts/fuzz.sh [SECONDS]");
        const QString helperUsage = QStringLiteral("Sourced, not run, by the scripts beside it");
        QTest::newRow("test.sh --help") << "test.sh" << QStringList{"--help"} << 0 << testUsage;
        QTest::newRow("test.sh -h") << "test.sh" << QStringList{"-h"} << 0 << testUsage;
        QTest::newRow("test.sh unknown option") << "test.sh" << QStringList{"--jobs=2"} << 2 << testUsage;
        QTest::newRow("test.sh an argument") << "test.sh" << QStringList{"build"} << 2 << testUsage;
        QTest::newRow("screenshots.sh --help") << "screenshots.sh" << QStringList{"--help"} << 0 << shotsUsage;
        QTest::newRow("screenshots.sh -h after a folder")
            << "screenshots.sh" << QStringList{"build/run", "-h"} << 0 << shotsUsage;
        QTest::newRow("screenshots.sh unknown option")
            << "screenshots.sh" << QStringList{"--out", "x"} << 2 << shotsUsage;
        QTest::newRow("screenshots.sh three folders")
            << "screenshots.sh" << QStringList{"a", "b", "c"} << 2 << shotsUsage;
        QTest::newRow("run-local.sh --help") << "run-local.sh" << QStringList{"--help"} << 0 << localUsage;
        QTest::newRow("run-local.sh -h") << "run-local.sh" << QStringList{"-h"} << 0 << localUsage;
        QTest::newRow("run-local.sh unknown option") << "run-local.sh" << QStringList{"-x"} << 2 << localUsage;
        QTest::newRow("run-local.sh no folder") << "run-local.sh" << QStringList{} << 2 << localUsage;
        // The first command's other arguments, options too, are ToneBench's
        // (firstCommandConfiguresOnlyWhenNeeded): only help is its own.
        QTest::newRow("run.sh --help") << "run.sh" << QStringList{"--help"} << 0 << runUsage;
        QTest::newRow("run.sh -h") << "run.sh" << QStringList{"-h"} << 0 << runUsage;
        QTest::newRow("run.sh --help after a Qt option")
            << "run.sh" << QStringList{"-platform", "xcb", "--help"} << 0 << runUsage;
        // Help is no package check: the stand-in dpkg-query and apt-get stay uncalled.
        QTest::newRow("install-deps.sh --help") << "install-deps.sh" << QStringList{"--help"} << 0 << depsUsage;
        QTest::newRow("install-deps.sh -h") << "install-deps.sh" << QStringList{"-h"} << 0 << depsUsage;
        QTest::newRow("install-deps.sh unknown option")
            << "install-deps.sh" << QStringList{"--yes"} << 2 << depsUsage;
        QTest::newRow("install-deps.sh an argument")
            << "install-deps.sh" << QStringList{"cmake"} << 2 << depsUsage;
        QTest::newRow("fuzz.sh -h") << "fuzz.sh" << QStringList{"-h"} << 0 << fuzzUsage;
        QTest::newRow("fuzz.sh --help") << "fuzz.sh" << QStringList{"--help"} << 0 << fuzzUsage;
        QTest::newRow("fuzz.sh -h after seconds") << "fuzz.sh" << QStringList{"30", "-h"} << 0 << fuzzUsage;
        QTest::newRow("fuzz.sh unknown option") << "fuzz.sh" << QStringList{"--jobs=2"} << 2 << fuzzUsage;
        QTest::newRow("fuzz.sh negative seconds") << "fuzz.sh" << QStringList{"-5"} << 2 << fuzzUsage;
        QTest::newRow("fuzz.sh no number") << "fuzz.sh" << QStringList{"ten"} << 2 << fuzzUsage;
        QTest::newRow("fuzz.sh zero seconds") << "fuzz.sh" << QStringList{"0"} << 2 << fuzzUsage;
        // libFuzzer's int would wrap.
        QTest::newRow("fuzz.sh ten digits") << "fuzz.sh" << QStringList{"3000000000"} << 2 << fuzzUsage;
        QTest::newRow("fuzz.sh two numbers") << "fuzz.sh" << QStringList{"10", "20"} << 2 << fuzzUsage;
        // The helper the scripts source prints its own text when run.
        QTest::newRow("usage.sh --help") << "usage.sh" << QStringList{"--help"} << 0 << helperUsage;
        QTest::newRow("usage.sh -h") << "usage.sh" << QStringList{"-h"} << 0 << helperUsage;
        QTest::newRow("usage.sh unknown option") << "usage.sh" << QStringList{"-x"} << 2 << helperUsage;
        QTest::newRow("usage.sh run alone") << "usage.sh" << QStringList{} << 2 << helperUsage;
    }
    void answeredBeforeAnythingRuns()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, said);
        Sandbox box;
        QVERIFY(box.valid());

        const Result result = box.run(m_scripts + u'/' + script, arguments);
        QVERIFY2(result.status == status, qPrintable(QString::number(result.status) + u'\n' + result.err));
        QVERIFY2((status == 0 ? result.out : result.err).contains(said), qPrintable(result.out + result.err));
        if (status == 0)
            QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        QVERIFY2(box.callLines().isEmpty(), qPrintable(box.callLines().join(u'\n')));
    }

    // After the build folder every argument is ToneBench's, options too.
    void runLocalHandsOnWhatFollowsTheFolder()
    {
        Sandbox box;
        QVERIFY(box.valid());
        const QString arguments = box.path(QStringLiteral("arguments.txt"));
        QVERIFY(makeFakeBuild(box.path(QStringLiteral("build")), arguments));

        const Result result = box.run(m_scripts + QStringLiteral("/run-local.sh"),
                                      {box.path(QStringLiteral("build")), QStringLiteral("--help"),
                                       QStringLiteral("-h"), QStringLiteral("--unknown")});
        QVERIFY2(result.status == 0, qPrintable(result.err));
        QCOMPARE(readText(arguments), QStringLiteral("--help\n-h\n--unknown\n"));
    }

    // dpkg-query itself tells installed packages from the others, including
    // names it has never heard of; comments and blank lines are no packages.
    void packageCheckInstallsWhatIsMissing_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("installs");

        QTest::newRow("all installed") << QByteArray("# the shell\nbash\n\n  \ndpkg\n") << QString();
        QTest::newRow("two missing among installed")
            << QByteArray("bash\ntonebench-no-such-package-a\n# tonebench-commented-out\ndpkg\n"
                          "tonebench-no-such-package-b\n")
            << QStringLiteral("tonebench-no-such-package-a tonebench-no-such-package-b");
    }
    void packageCheckInstallsWhatIsMissing()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, installs);
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-query")).isEmpty())
            QSKIP("no dpkg-query: not a Debian machine");
        Sandbox box;
        QVERIFY(box.valid());
        // The real package database answers; sudo only hands on.
        QFile::remove(box.path(QStringLiteral("stubs/dpkg-query")));
        QVERIFY(box.stub(QStringLiteral("sudo"), "#!/bin/sh\nexec \"$@\"\n"));
        const QString scripts = box.path(QStringLiteral("tree/scripts"));
        QVERIFY(copyScripts(m_scripts, scripts, list));

        const Result result = box.run(scripts + QStringLiteral("/install-deps.sh"), {});
        QVERIFY2(result.status == 0, qPrintable(result.err));
        const QStringList installed = box.callLines().filter(QStringLiteral(" install "));
        if (installs.isEmpty()) {
            QVERIFY2(box.callLines().isEmpty(), qPrintable(box.callLines().join(u'\n')));
        } else {
            QCOMPARE(installed.size(), 1);
            QVERIFY2(installed.first().startsWith(QStringLiteral("apt-get install "))
                         && installed.first().endsWith(u' ' + installs),
                     qPrintable(installed.first()));
        }
    }

    // The seconds, given or 60 by default, reach the target as libFuzzer's
    // total time; the build is played by stand-ins and the target by a
    // program that notes its arguments, in a copy of the scripts.
    void fuzzHandsItsSecondsToTheTargets_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("given");

        QTest::newRow("default") << QStringList{} << QStringLiteral("-max_total_time=60");
        QTest::newRow("given") << QStringList{"5"} << QStringLiteral("-max_total_time=5");
        QTest::newRow("nine digits") << QStringList{"999999999"} << QStringLiteral("-max_total_time=999999999");
    }
    void fuzzHandsItsSecondsToTheTargets()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, given);
        Sandbox box;
        QVERIFY(box.valid());
        // The script ends when it finds no clang; named, never run, as CMake is
        // a stand-in.
        for (const char* compiler : {"clang-14", "clang++-14"})
            QVERIFY(box.stub(QString::fromLatin1(compiler), "#!/bin/sh\nexit 1\n"));
        const QString tree = box.path(QStringLiteral("tree"));
        QVERIFY(copyScripts(m_scripts, tree + QStringLiteral("/scripts"), "bash\n"));
        const QString bin = tree + QStringLiteral("/build/fuzz/bin");
        const QString targetArguments = box.path(QStringLiteral("target-arguments.txt"));
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(writeExecutable(bin + QStringLiteral("/fuzz_probe"),
                                "#!/bin/sh\nprintf '%s\\n' \"$@\" >'" + targetArguments.toUtf8() + "'\n"));

        const Result result = box.run(tree + QStringLiteral("/scripts/fuzz.sh"), arguments,
                                      {{QStringLiteral("TB_FUZZ_TARGETS"), QStringLiteral("probe")}});
        QVERIFY2(result.status == 0, qPrintable(QString::number(result.status) + u'\n' + result.err));
        QVERIFY2(box.callLines().filter(QStringLiteral("cmake --build ")).size() == 1,
                 qPrintable(box.callLines().join(u'\n')));
        const QStringList targetGot = readText(targetArguments).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(targetGot.contains(given), qPrintable(targetGot.join(u' ')));
    }

    // CMake, played by a stand-in that writes a cache of the options it is
    // given, runs only when the build folder lacks its cache or its build
    // file, or the cache holds another value for one of the options.
    void firstCommandConfiguresOnlyWhenNeeded()
    {
        Sandbox box;
        QVERIFY(box.valid());
        const QByteArray cmake = recorder(QStringLiteral("cmake"), box.calls())
            + "[ \"$1\" = -S ] || exit 0\n"
            + "build=\"\" entries=()\n"
            + "while [ $# -gt 0 ]; do\n"
            + "  case \"$1\" in\n"
            + "    -B) build=$2; shift 2 ;;\n"
            + "    -D*:*=*) entries+=(\"${1#-D}\"); shift ;;\n"
            + "    -D*) name=${1#-D}; entries+=(\"${name%%=*}:UNINITIALIZED=${1#*=}\"); shift ;;\n"
            + "    *) shift ;;\n"
            + "  esac\n"
            + "done\n"
            + "mkdir -p \"$build\"\n"
            + "{\n"
            + "  echo \"# This is the CMakeCache file.\"\n"
            + "  echo \"//Flags, one of them with an equals sign.\"\n"
            + "  echo \"CMAKE_CXX_FLAGS:STRING=-DTB_LEVEL=2\"\n"
            + "  printf '%s\\n' \"${entries[@]}\"\n"
            + "} >\"$build/CMakeCache.txt\"\n"
            + ": >\"$build/build.ninja\"\n";
        QVERIFY(box.stub(QStringLiteral("cmake"), cmake));
        const QString tree = box.path(QStringLiteral("tree"));
        QVERIFY(copyScripts(m_scripts, tree + QStringLiteral("/scripts"), "bash\n"));
        const QString build = tree + QStringLiteral("/build/run");
        const QString arguments = box.path(QStringLiteral("arguments.txt"));
        QVERIFY(makeFakeBuild(build, arguments));
        const QString cache = build + QStringLiteral("/CMakeCache.txt");

        // Each start: whether CMake configured, and the build ran anyway.
        const auto start = [&](const char* arg) -> int {
            box.clearCalls();
            const Result result = box.run(tree + QStringLiteral("/scripts/run.sh"), {QString::fromLatin1(arg)});
            const QStringList calls = box.callLines();
            const bool built = calls.contains(QStringLiteral("cmake --build ") + build);
            if (result.status != 0 || !built || readText(arguments) != QString::fromLatin1(arg) + u'\n') {
                qWarning().noquote() << result.err << calls.join(u'\n');
                return -1;
            }
            return int(calls.filter(QStringLiteral("cmake -S ")).size());
        };

        QCOMPARE(start("--first"), 1);  // no cache yet
        QVERIFY(QFile::exists(cache));
        QCOMPARE(start("--second"), 0);
        QCOMPARE(start("--third"), 0);

        // Configured by hand with another build type: the first command's again.
        QVERIFY(replaceInFile(cache, QStringLiteral("CMAKE_BUILD_TYPE:UNINITIALIZED=RelWithDebInfo"),
                              QStringLiteral("CMAKE_BUILD_TYPE:STRING=Debug")));
        QCOMPARE(start("--retyped"), 1);
        // The same value under CMake's own type counts as the same.
        QVERIFY(replaceInFile(cache, QStringLiteral("CMAKE_BUILD_TYPE:UNINITIALIZED=RelWithDebInfo"),
                              QStringLiteral("CMAKE_BUILD_TYPE:STRING=RelWithDebInfo")));
        QCOMPARE(start("--typed"), 0);

        // An option the cache does not hold at all.
        QVERIFY(replaceInFile(cache, QStringLiteral("TB_BUILD_TESTS:"), QStringLiteral("TB_BUILD_TESTS_OLD:")));
        QCOMPARE(start("--lost"), 1);

        // A configure that ended before it wrote the build file.
        QVERIFY(QFile::remove(build + QStringLiteral("/build.ninja")));
        QCOMPARE(start("--unfinished"), 1);
        QCOMPARE(start("--after"), 0);

        // No cache at all, as in a build folder removed but for its programs.
        QVERIFY(QFile::remove(cache));
        QCOMPARE(start("--removed"), 1);
    }
};

TB_TEST_GUILESS_MAIN(TestScriptOptions)
#include "tst_scriptoptions.moc"
