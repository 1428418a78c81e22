// What the scan pool reads from a Plugsift worker: its control lines on
// standard output (the result file's name, sync, finished, stopped, data
// lines without a result file) and the records of the result file it names,
// through a stand-in worker that prints and writes what the fuzzer gives.
// The input: the worker's output, a NUL byte, the result file's content.
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "DirectoryScanPool.h"
#include "ScanResultFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace {

struct Rig
{
    DirectoryScanPool pool;
    QString folder = tbfuzz::scratchPath(QStringLiteral("plugins"));
    QString resultFolder = ScanResultFolder::prepare();
    QString input = tbfuzz::scratchPath(QStringLiteral("worker-output"));
    bool finished = false;

    Rig()
    {
        TB_FUZZ_CHECK(!resultFolder.isEmpty() && QDir().mkpath(folder));
        DirectoryScanPool::Settings settings;
        settings.maxWorkers = 1;
        settings.workerProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/fuzz_scan_worker");
        pool.setSettings(settings);
        qputenv("TB_FUZZ_SCAN_INPUT", QFile::encodeName(input));
        qputenv("TB_FUZZ_SCAN_FOLDER", QFile::encodeName(resultFolder));
        QObject::connect(&pool, &DirectoryScanPool::sessionFinished, [this] { finished = true; });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tbfuzz::init(tbfuzz::App::Core);
    static Rig* const rig = new Rig;
    if (!tbfuzz::writeFile(rig->input, tbfuzz::bytes(data, size)))
        return 0;
    rig->finished = false;
    TB_FUZZ_CHECK(rig->pool.start({rig->folder}));
    // The worker always ends, so the session always finishes.
    TB_FUZZ_CHECK(tbfuzz::waitUntil([] { return rig->finished; }, 30000));
    TB_FUZZ_CHECK(rig->pool.runningWorkers() == 0);
    // Result files the pool did not take (a worker's own file it was never told of).
    QDir results(rig->resultFolder);
    for (const QString& name : results.entryList(QDir::Files | QDir::Hidden | QDir::System))
        results.remove(name);
    return 0;
}
