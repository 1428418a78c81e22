// The worker's recurring costs: a poll fetches every record of the folder
// again and filters it through the reported keys (every 120 ms), a sync
// rewrites the whole merged scan list, and each log line opens the log file.
#include "BenchmarkOptions.h"
#include "DirectoryScanSession.h"
#include "PlugsiftLog.h"
#include "ScanListFile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Stands in for the plug-in library with fixed records and a fixed export text, so the timings
// hold the worker's own code and no real scanning. The poll benchmark fills the records and drives
// a scan session over them. The save benchmark sets the export text and hands the library to the
// scan list file. Each does its first poll or save before the timed loop, which then repeats the
// steady state. The log benchmark uses no library and calls the log's output function directly.
class StaticLibrary : public ScanLibrary
{
public:
    std::vector<VstPluginInfo> records;
    QByteArray exportText;
    void scanDirectory(const QByteArray&) override {}
    // Fixed at one half, so the progress does not move however often a session polls.
    float scanProgress() override { return 0.5f; }
    int scannedPluginCount() override { return int(records.size()); }
    int scannedPlugins(VstPluginInfo* buffer, int capacity) override
    {
        const int n = std::min(capacity, int(records.size()));
        std::copy(records.begin(), records.begin() + n, buffer);
        return n;
    }
    // A null buffer asks for the size, terminating zero included: a text of 10 bytes gives 11. A
    // buffer smaller than that gets nothing and the answer is 0.
    int exportScanList(char* buffer, int capacity) override
    {
        const int size = int(exportText.size()) + 1;
        if (!buffer)
            return size;
        if (capacity < size)
            return 0;
        // The extra byte is the zero QByteArray keeps behind its data.
        std::memcpy(buffer, exportText.constData(), size_t(size));
        return capacity;
    }
    void stopScan() override {}
    void setFileHook(FileHook) override {}
};

VstPluginInfo record(int i)
{
    VstPluginInfo r;
    // Clears the fields not set below and the bytes behind each short text, so no record carries
    // stray stack contents.
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.name, sizeof r.name, "Plug-in %d", i);
    std::snprintf(r.format, sizeof r.format, "PBX");
    std::snprintf(r.arch, sizeof r.arch, "x64");
    std::snprintf(r.vendor, sizeof r.vendor, "Vendor");
    std::snprintf(r.fileName, sizeof r.fileName, "p%d.pbx", i);
    std::snprintf(r.filePath, sizeof r.filePath, "/plugins/folder/p%d.pbx", i);
    return r;
}

// Gives entry i the same name and path as record(i), as compact JSON.
QByteArray exportOf(int count)
{
    QJsonArray plugins;
    for (int i = 0; i < count; ++i)
        plugins.append(QJsonObject {{"name", QStringLiteral("Plug-in %1").arg(i)},
                                    {"filePath", QStringLiteral("/plugins/folder/p%1.pbx").arg(i)},
                                    {"vendor", "Vendor"}, {"format", "PBX"}, {"arch", "x64"}});
    return QJsonDocument(QJsonObject {{"plugins", plugins}}).toJson(QJsonDocument::Compact);
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

// A poll of a folder whose records were all reported before: only the fetch
// and the key filter remain.
static void BM_PollKnownRecords(benchmark::State& state)
{
    QTemporaryDir dir;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    StaticLibrary library;
    for (int i = 0; i < state.range(0); ++i)
        library.records.push_back(record(i));
    QByteArray sink;
    QTextStream out(&sink);
    // The session is handed pointers to the stream and the library, so both are declared before it
    // and destroyed after it.
    DirectoryScanSession session(&out, true, nullptr, &library);
    session.setEndHandler([] {});
    session.start({"/plugins/folder"});
    session.pollScan(); // reports everything once
    for (auto _ : state)
        session.pollScan();
    // Items are records, not polls: one poll of 1000 records counts as 1000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PollKnownRecords)->Arg(100)->Arg(1000)->Arg(10000);

// A save when the file already holds everything the library exports.
static void BM_ScanListSave(benchmark::State& state)
{
    QTemporaryDir dir;
    StaticLibrary library;
    library.exportText = exportOf(int(state.range(0)));
    ScanListFile file(library, dir.path() + "/VstScanList.json");
    // Untimed, since the folder starts out empty and this save has to create the file.
    file.save();
    for (auto _ : state)
        file.save();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanListSave)->Arg(100)->Arg(1000)->Arg(5000);

static void BM_LogLine(benchmark::State& state)
{
    QTemporaryDir dir;
    // Set before the first line is logged, as the log goes under HOME.
    qputenv("HOME", QFile::encodeName(dir.path()));
    const QString message = QStringLiteral("[Plugsift] getScanProgress [0.5] /plugins/folder");
    const QMessageLogContext context;
    for (auto _ : state)
        PlugsiftLog::outputMessage(QtDebugMsg, context, message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLine);

int main(int argc, char** argv)
{
    benchoptions::read(&argc, argv);
    QCoreApplication app(argc, argv);
    // Drops what the measured code logs through Qt; BM_LogLine bypasses this handler and still
    // writes its lines.
    qInstallMessageHandler(quiet);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
