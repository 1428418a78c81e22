// Cost of one progress-file tick (the firmware dialog reads the flashing
// tool's file every 100 ms while it runs): it reads the file's end only, so
// the cost stays flat however many lines the tool has written.
#include "BenchmarkOptions.h"
#include "ProgressFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using Flashkit::detail::ProgressFile;

static void BM_ProgressFileLastLine(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Firmware_bin.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot write the progress file");
        // Lines as the tool writes them, up to the size asked for.
        const qint64 size = state.range(0);
        QByteArray lines;
        for (int i = 0; lines.size() < size; i = (i + 1) % 100)
            lines += QByteArray::number(i) + "%\n";
        file.write(lines);
    }
    QString line;
    for (auto _ : state) {
        const ProgressFile::State s = ProgressFile::lastLine(path, &line);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ProgressFileLastLine)->Arg(64)->Arg(4 << 10)->Arg(1 << 20)->Arg(16 << 20);

static void BM_ProgressLineParse(benchmark::State& state)
{
    const QString lines[] = {QStringLiteral("37%"), QStringLiteral("success 1"), QStringLiteral("flashing")};
    int i = 0;
    for (auto _ : state) {
        const ProgressFile::Line parsed = ProgressFile::parse(lines[i++ % 3]);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ProgressLineParse);

TB_BENCHMARK_MAIN()
