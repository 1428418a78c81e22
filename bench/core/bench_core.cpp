// Cost of a log line (the handler runs on every logging thread) and of the
// channel codec (a device save encodes every channel).
#include "AudioChannelInfo.h"
#include "BenchmarkOptions.h"
#include "JsonCodec.h"
#include "LogFile.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

static void BM_LogFileWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    LogFile log(dir.path());
    // Keep the standard-error copy out of the measurement's terminal.
    std::FILE* saved = std::freopen("/dev/null", "w", stderr);
    (void)saved;
    const QString message = QStringLiteral("[TapMixer] output cycle took longer than its period: 12.5 ms");
    for (auto _ : state)
        log.write(QtDebugMsg, message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogFileWrite);

static void BM_ChannelJsonRoundTrip(benchmark::State& state)
{
    AudioChannelInfo c;
    c.channelName = QStringLiteral("In 1/2");
    c.vstPlugsList = {QStringLiteral("/plugins/a.pbx|Comp"), QStringLiteral("/plugins/b.pbx|EQ")};
    c.processInfoList = {QStringLiteral("com.example.player")};
    for (auto _ : state) {
        const QByteArray text = QJsonDocument(JsonCodec::toJson(c)).toJson(QJsonDocument::Compact);
        AudioChannelInfo back = JsonCodec::fromJsonChannel(QJsonDocument::fromJson(text).object());
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChannelJsonRoundTrip);

TB_BENCHMARK_MAIN()
