// The main-thread cost of the application list's refresh with many playing
// applications: the icons are rendered and PNG-encoded once per process, so
// a refresh costs the enumeration and the names; BM_IconRender shows what
// each icon would cost every second without that.

#include "AudioSessionAppInfo.h"
#include "AudioSessionManager.h"
#include "AudioSessionRouter.h"
#include "AudioSessionSystemPlatform.h"
#include "BenchmarkOptions.h"
#include "SimAppCatalog.h"
#include "SimAudioHal.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QGuiApplication>

namespace {

// Stands in for the router the manager needs: requests are ignored and assign() always reports
// failure, so no routing work enters the measured refresh.
class NoRouter final : public AudioSessionRouter
{
public:
    void setR2Device(uint32_t) override {}
    bool assign(const std::string&, uint32_t) override { return false; }
    void unassignProc(uint32_t) override {}
};

// Builds the same applications twice, in the catalog and in the audio layer, tied together by
// process id and bundle id. The platform keeps plain pointers to hal and apps, so both are
// declared before it and the fixture must outlive whatever uses the platform.
struct Playing {
    explicit Playing(int count)
        : hal(ahal::SimAudioHal::Pacing::LockStep)
    {
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("com.bench.app%1").arg(i);
            // Stepping the hue by 37 gives neighbours different colours and wraps at 360: app 9
            // gets 333, app 10 gets 370 % 360 = 10.
            apps.addApplication({id, QStringLiteral("App %1").arg(i), {}, QColor::fromHsv((i * 37) % 360, 200, 220)});
            apps.addProcess(1000 + i, id);
            ahal::ProcessProfile profile;
            profile.pid = 1000 + i;
            profile.bundleId = id.toStdString();
            hal.addProcess(profile);
        }
        platform = std::make_shared<AudioSessionSystemPlatform>(&hal, &apps);
    }
    ahal::SimAudioHal hal;
    appcat::SimAppCatalog apps;
    std::shared_ptr<AudioSessionPlatform> platform;
};

void BM_SessionRefresh(benchmark::State& state)
{
    Playing playing(int(state.range(0)));
    AudioSessionManager manager(playing.platform, std::make_shared<NoRouter>());
    // The first refresh meets every process as new, so it runs before the timed loop and leaves
    // only the repeat cost in it.
    manager.refreshSessionsList();
    for (auto _ : state)
        manager.refreshSessionsList();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SessionRefresh)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_IconRender(benchmark::State& state)
{
    Playing playing(1);
    AudioSessionAppInfo info(playing.platform);
    // Names the one application Playing(1) creates, index 0 with process id 1000.
    for (auto _ : state)
        benchmark::DoNotOptimize(info.appIconDataUrl(QStringLiteral("com.bench.app0"), 1000));
}
BENCHMARK(BM_IconRender)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchoptions::read(&argc, argv);
    // Qt picks its platform plugin while the application object is constructed, so this has to
    // come first; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
