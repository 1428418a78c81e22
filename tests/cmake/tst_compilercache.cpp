// The compiler cache as the tree's build settings run it, on a two-file
// project that takes those settings: a header saved while a source that
// includes it compiles is never served stale by a later build, and an
// unchanged source is still served from the cache to another build folder.
#include "TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// A small CMake project that includes the tree's cache settings and builds
// one program, which prints the value its header gives. Its compiler is g++
// behind a script that, for the program's source and while HOLD names a
// folder, waits after the compile until the test lets it go: the compile has
// read the header by then, and the test changes the header in that gap.
class MiniProject
{
public:
    MiniProject()
    {
        m_env = QProcessEnvironment::systemEnvironment();
        // Only the tree's settings and this project's own cache folder count.
        const QStringList names = m_env.keys();
        for (const QString& name : names) {
            if (name.startsWith(QLatin1String("CCACHE_")))
                m_env.remove(name);
        }
        m_env.insert(QStringLiteral("CCACHE_DIR"), path(QStringLiteral("cache")));
        m_env.remove(QStringLiteral("CMAKE_BUILD_PARALLEL_LEVEL"));
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    bool write(const QString& name, const QByteArray& text, bool executable = false) const
    {
        QFile file(path(name));
        if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const bool ok = file.write(text) == text.size();
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner);
        return ok;
    }

    bool create(const QString& settings, const QString& gxx)
    {
        return write(QStringLiteral("src/CMakeLists.txt"),
                     "cmake_minimum_required(VERSION 3.20)\n"
                     "project(stale CXX)\n"
                     "include(\"" + settings.toUtf8() + "\")\n"
                     "add_executable(stale main.cpp)\n")
               && write(QStringLiteral("src/main.cpp"),
                        "#include \"val.h\"\n#include <cstdio>\nint main() { std::printf(\"%d\\n\", kVal); }\n")
               && setValue(1)
               && write(QStringLiteral("cc/g++"),
                        "#!/bin/sh\n"
                        "\"" + gxx.toUtf8() + "\" \"$@\" || exit\n"
                        "case \"$*\" in\n"
                        "  *main.cpp*)\n"
                        "    if [ -n \"$HOLD\" ]; then\n"
                        "      : > \"$HOLD/compiled\"\n"
                        "      while [ ! -e \"$HOLD/release\" ]; do sleep 0.05; done\n"
                        "    fi ;;\n"
                        "esac\n",
                        true);
    }

    bool setValue(int value) const
    {
        return write(QStringLiteral("src/val.h"), "constexpr int kVal = " + QByteArray::number(value) + ";\n");
    }

    // Configures a build folder with ccache as the compiler launcher, as the
    // test and run scripts do.
    bool configure(const QString& build, QString* output)
    {
        return run(QStringLiteral("cmake"),
                   {QStringLiteral("-S"), path(QStringLiteral("src")), QStringLiteral("-B"), path(build),
                    QStringLiteral("-G"), QStringLiteral("Ninja"),
                    QStringLiteral("-DCMAKE_CXX_COMPILER=") + path(QStringLiteral("cc/g++")),
                    QStringLiteral("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")},
                   output);
    }

    bool build(const QString& build, QString* output)
    {
        return run(QStringLiteral("cmake"), {QStringLiteral("--build"), path(build)}, output);
    }

    // Builds while the header is saved anew during the program's compile.
    bool buildWhileTheHeaderChanges(const QString& build, int newValue, QString* output)
    {
        const QString hold = path(QStringLiteral("hold"));
        if (!QDir().mkpath(hold))
            return false;
        QProcess process;
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("HOLD"), hold);
        start(process, QStringLiteral("cmake"), {QStringLiteral("--build"), path(build)}, env);
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(hold + QStringLiteral("/compiled"))) {
            if (process.state() == QProcess::NotRunning || waited.elapsed() > 120000) {
                *output = QString::fromLocal8Bit(process.readAll());
                return false;
            }
            process.waitForFinished(50);
        }
        const bool saved = setValue(newValue);
        QFile release(hold + QStringLiteral("/release"));
        release.open(QIODevice::WriteOnly);
        release.close();
        const bool succeeded = finish(process, output);
        QDir(hold).removeRecursively();
        return saved && succeeded;
    }

    QString runProgram(const QString& build)
    {
        QString output;
        run(path(build) + QStringLiteral("/stale"), {}, &output);
        return output.trimmed();
    }

    // ccache's counter of results taken straight from the cache.
    int directHits()
    {
        QString output;
        run(QStringLiteral("ccache"), {QStringLiteral("--print-stats")}, &output);
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() == 2 && fields.at(0) == QLatin1String("direct_cache_hit"))
                return fields.at(1).toInt();
        }
        return -1;
    }

private:
    bool run(const QString& program, const QStringList& arguments, QString* output)
    {
        QProcess process;
        start(process, program, arguments, m_env);
        return finish(process, output);
    }

    static void start(QProcess& process, const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& env)
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
    }

    // Waits for the end; true when it ended by itself with code 0.
    static bool finish(QProcess& process, QString* output)
    {
        const bool finished = process.waitForFinished(120000);
        *output = QString::fromLocal8Bit(process.readAll());
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

} // namespace

class TestCompilerCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void headerSavedDuringACompileIsNotServedStale();
    void unchangedSourcesAreServedToAnotherBuildFolder();

private:
    QString m_gxx;
    std::unique_ptr<MiniProject> m_project;
};

void TestCompilerCache::initTestCase()
{
    for (const char* tool : {"cmake", "ninja"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
    if (QStandardPaths::findExecutable(QStringLiteral("ccache")).isEmpty())
        QSKIP("ccache is not installed: the builds run without a compiler cache");
    m_gxx = QStandardPaths::findExecutable(QStringLiteral("g++"));
    QVERIFY(!m_gxx.isEmpty());
}

void TestCompilerCache::init()
{
    m_project = std::make_unique<MiniProject>();
    QVERIFY(m_project->isValid());
    QVERIFY(m_project->create(QString::fromUtf8(TB_BUILD_SPEED_CMAKE), m_gxx));
}

void TestCompilerCache::headerSavedDuringACompileIsNotServedStale()
{
    MiniProject& project = *m_project;
    QString output;
    QVERIFY2(project.configure(QStringLiteral("build"), &output), qPrintable(output));
    QVERIFY2(project.buildWhileTheHeaderChanges(QStringLiteral("build"), 2, &output), qPrintable(output));
    // That compile read the header before it changed.
    QCOMPARE(project.runProgram(QStringLiteral("build")), QStringLiteral("1"));

    // The header is newer than the compile's start, so the next build
    // compiles again; what it gets must come from the header as it is now.
    QVERIFY2(project.build(QStringLiteral("build"), &output), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("Building CXX object")), qPrintable(output));
    QCOMPARE(project.runProgram(QStringLiteral("build")), QStringLiteral("2"));
    QVERIFY2(project.build(QStringLiteral("build"), &output), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("no work to do")), qPrintable(output));
    QCOMPARE(project.runProgram(QStringLiteral("build")), QStringLiteral("2"));
}

void TestCompilerCache::unchangedSourcesAreServedToAnotherBuildFolder()
{
    MiniProject& project = *m_project;
    QString output;
    QVERIFY2(project.configure(QStringLiteral("first"), &output), qPrintable(output));
    QVERIFY2(project.build(QStringLiteral("first"), &output), qPrintable(output));
    QCOMPARE(project.runProgram(QStringLiteral("first")), QStringLiteral("1"));
    const int hitsBefore = project.directHits();
    QVERIFY(hitsBefore >= 0);

    QVERIFY2(project.configure(QStringLiteral("second"), &output), qPrintable(output));
    QVERIFY2(project.build(QStringLiteral("second"), &output), qPrintable(output));
    QCOMPARE(project.directHits(), hitsBefore + 1);
    QCOMPARE(project.runProgram(QStringLiteral("second")), QStringLiteral("1"));

    // A header changed between builds gives a new object, not the cached one.
    QVERIFY(project.setValue(3));
    QVERIFY2(project.build(QStringLiteral("second"), &output), qPrintable(output));
    QCOMPARE(project.directHits(), hitsBefore + 1);
    QCOMPARE(project.runProgram(QStringLiteral("second")), QStringLiteral("3"));
}

TB_TEST_GUILESS_MAIN(TestCompilerCache)

#include "tst_compilercache.moc"
