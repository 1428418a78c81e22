// The scan pool spreads folders over its workers: 400 plug-ins in 40 folders,
// each taking a fixed 20 ms to scan, on one worker and on four. Printed side
// by side with the speed-up at the end.
//
// And the quit of the program during a scan whose four workers are each stuck
// in a plug-in that never returns: the time the pool takes to end them all
// (it is destroyed as the program's QML engine goes), printed at the end.
#include "BenchmarkOptions.h"
#include "BuildFolder.h"
#include "ConfigFolder.h"
#include "DirectoryScanPool.h"
#include "ScanPathListModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int kFolders = 40;
constexpr int kPluginsPerFolder = 10;

std::map<int, double> g_seconds; // workers -> wall time of the last run

QVariantList makeFolders(const QString& root)
{
    QVariantList folders;
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = root + QStringLiteral("/folder%1").arg(f, 2, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        for (int p = 0; p < kPluginsPerFolder; ++p)
            QFile::copy(QFile::decodeName(PBX_TIMED_SCAN), folder + QStringLiteral("/timed%1.pbx").arg(p));
        folders << QVariantMap{{"scanPath", folder}, {"dirName", QString()}, {"isCheck", true}};
    }
    return folders;
}

void BM_ScanPool(benchmark::State& state)
{
    const int workers = int(state.range(0));
    QTemporaryDir plugins;
    const QVariantList folders = makeFolders(plugins.path());
    for (auto _ : state) {
        ScanPathListModel model;
        DirectoryScanPool::Settings settings;
        settings.maxWorkers = workers;
        model.scanPool()->setSettings(settings);
        model.importPaths(folders);
        int found = 0;
        QObject::connect(&model, &ScanPathListModel::scanPluginFound, [&found] { ++found; });
        QEventLoop loop;
        QObject::connect(&model, &ScanPathListModel::scanFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);

        const auto start = std::chrono::steady_clock::now();
        model.setScanState(true);
        loop.exec();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        g_seconds[workers] = seconds;
        if (found != kFolders * kPluginsPerFolder) {
            state.SkipWithError("not every plug-in was reported");
            break;
        }
    }
    state.counters["plugins"] = kFolders * kPluginsPerFolder;
}
BENCHMARK(BM_ScanPool)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double g_quitSeconds = -1.0;
int g_quitLeft = -1;

// Workers of this process still running (not yet reaped or zombies).
int runningWorkers()
{
    int count = 0;
    const QByteArray own = QByteArray::number(qint64(QCoreApplication::applicationPid()));
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QByteArrayList rest = text.mid(close + 2).split(' ');
        if (text.contains("(Plugsift)") && rest.size() > 1 && rest.at(1) == own && rest.at(0) != "Z")
            ++count;
    }
    return count;
}

void BM_QuitWithHungWorkers(benchmark::State& state)
{
    QTemporaryDir plugins;
    QStringList folders;
    for (int f = 0; f < 4; ++f) {
        const QString folder = plugins.path() + QStringLiteral("/held%1").arg(f);
        QDir().mkpath(folder);
        QFile::copy(QFile::decodeName(PBX_HOLD_SCAN), folder + QStringLiteral("/hold.pbx"));
        folders << folder;
    }
    const QString log = ConfigFolder::root() + QStringLiteral("/Log/PlugbayProcessLog.txt");
    const auto stuck = [&] {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(file.readAll().count(QStringLiteral("Loading plug-in file %1/held").arg(plugins.path()).toUtf8()));
    };
    for (auto _ : state) {
        QFile::remove(log);
        auto model = std::make_unique<ScanPathListModel>();
        for (const QString& folder : folders)
            model->addPath(folder);
        model->setScanState(true);
        // Every worker inside its plug-in before the quit.
        QElapsedTimer waiting;
        waiting.start();
        while (stuck() < 4 && waiting.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (stuck() < 4) {
            state.SkipWithError("the workers did not all reach the plug-in");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        model.reset();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        g_quitSeconds = seconds;
        g_quitLeft = runningWorkers();
    }
}
BENCHMARK(BM_QuitWithHungWorkers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchoptions::read(&argc, argv);
    // Plugsift writes its scan list and log under HOME and its result files
    // in the runtime folder: all of it stays in a folder of this run.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + QStringLiteral("/run")));
    QCoreApplication app(argc, argv);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (g_seconds.count(1) && g_seconds.count(4)) {
        const double one = g_seconds[1];
        const double four = g_seconds[4];
        std::printf("\n%-10s %12s %10s\n", "workers", "time (ms)", "speed-up");
        std::printf("%-10d %12.0f %10.2f\n", 1, one * 1000.0, 1.0);
        std::printf("%-10d %12.0f %10.2f\n", 4, four * 1000.0, one / four);
    }
    if (g_quitSeconds >= 0.0)
        std::printf("\nquit with 4 hung workers: %.0f ms, workers left running: %d\n", g_quitSeconds * 1000.0, g_quitLeft);
    return 0;
}
