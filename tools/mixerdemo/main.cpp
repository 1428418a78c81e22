// mixerdemo: runs the mixer control object on a simulated KT40 Live (R2) in
// lock-step time, in a temporary home folder. It shows what was found, sets
// the stream gain of "In 1" the way the channel strip does, unplugs the
// interface and plugs it in again (it comes back under a new id), and prints
// what the headphone output carries of a constant level on the interface's
// input 1 before and after, the way `tbsim signal` gives an input a signal.
//
//   mixerdemo [--gain N]

#include "AudioChannelManage.h"
#include "CommandLineCheck.h"
#include "ConfigManager.h"
#include "MacAudioRecorder.h"
#include "SignalConfig.h"
#include "SimWorld.h"
#include "TapMixer.h"
#include "VirtualDeviceRouter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <vector>

namespace {

constexpr float kLevel = 0.5f;
const QString kModel = QStringLiteral("kt40-live-r2");
// A quarter of a second, many cycles of 512 frames: what the level engine
// captures reaches the mix within two, so the last frame carries the input's
// level and not the silence from before the device ran.
constexpr uint64_t kPlayFrames = 12000;

struct Demo {
    ahal::SimAudioHal hal{ahal::SimAudioHal::Pacing::LockStep};
    appcat::SimAppCatalog apps;
    simworld::SimWorld world{hal, apps};
    VirtualDeviceRouter router{&hal};
    MacAudioRecorder recorder;
    TapMixer mixer{hal, router, recorder};
    ConfigManager config;

    ~Demo() { router.stop(); }

    bool waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000) {
            hal.waitNotificationsIdle();
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        return done();
    }

    bool running(ahal::ObjectId device) const
    {
        for (const auto& info : hal.deviceInfos())
            if (info.id == device)
                return info.running;
        return false;
    }

    // The headphone output's left channel after kPlayFrames.
    float headphoneLevel()
    {
        const ahal::ObjectId device = world.audioDevice(kModel);
        hal.enableCapture(device, 4096);
        hal.advanceFrames(kPlayFrames, 48000);
        const std::vector<float> left = hal.captured(device).channel(0);
        return left.empty() ? 0.0f : left.back();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("The mixer control object on a simulated interface.");
    parser.addOption({"gain", "The stream gain of In 1 (0..100).", "N", "37"});
    CommandLineCheck::answer(parser, argc, argv, CommandLineCheck::Application::Core);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    QCoreApplication app(argc, argv);
    const int gain = parser.value("gain").toInt();

    Demo d;
    simworld::Scenario scenario;
    scenario.realTime = false;
    scenario.rateApplyDelayMs = 0;
    d.world.apply(scenario);
    simworld::InterfaceSetup setup;
    setup.model = *simworld::InterfaceModel::fromKey(kModel);
    d.world.plug(setup);
    // A source plugged into the interface's first socket: it stays there
    // while the USB cable comes and goes.
    simworld::SignalConfig level;
    level.type = simworld::SignalConfig::Type::Dc;
    level.a = level.b = kLevel;
    d.world.setInputSignal(kModel, 0, level);

    AudioChannelManage::Services services;
    services.hal = &d.hal;
    services.mixer = &d.mixer;
    services.config = &d.config;
    AudioChannelManage manager(services);
    float inputDelay = 0, outputDelay = 0;
    QObject::connect(&manager, &AudioChannelManage::delayTimeUpdated, [&](float in, float out) {
        inputDelay = in;
        outputDelay = out;
    });
    if (!d.waitFor([&] { return !manager.currentDevice().isEmpty(); })) {
        std::printf("no interface found\n");
        return 1;
    }
    QStringList names;
    for (const AudioChannelInfo& c : manager.getHardwareChannelList())
        names << c.channelName;
    std::printf("found %s (id %u): inputs %s, %lld outputs, %lld application channels, latency in %.2f ms out %.2f ms\n",
                qPrintable(manager.currentDevice()), unsigned(d.world.audioDevice(kModel)),
                qPrintable(names.join(", ")), static_cast<long long>(manager.getOutputChannelList().size()),
                static_cast<long long>(manager.getVirtualChannelList().size()), double(inputDelay),
                double(outputDelay));

    // What the channel strip and the output panel do: store, then tell the mixer.
    AudioChannelInfo in1 = d.config.channel("In 1");
    in1.streamGain = gain;
    d.config.setChannel("In 1", in1);
    manager.setInputGain(1, false, gain, true);
    d.config.setHeadphoneStatus(1);
    manager.setOutputChannel(true, false, true);
    d.waitFor([&] { return d.running(d.world.audioDevice(kModel)); });
    std::printf("In 1 stream gain %d: a level of %.3f on In 1 plays %.4f on the headphones\n", gain, double(kLevel),
                double(d.headphoneLevel()));

    d.world.unplug(kModel);
    d.waitFor([&] { return manager.currentDevice().isEmpty(); });
    std::printf("unplugged: current device '%s'\n", qPrintable(manager.currentDevice()));
    d.world.plug(d.world.replugSetup(setup.model));
    d.waitFor([&] { return !manager.currentDevice().isEmpty(); });
    const ahal::ObjectId again = d.world.audioDevice(kModel);
    d.waitFor([&] { return d.running(again); });
    std::printf("plugged again as id %u: %s, In 1 stream gain in the configuration %d\n", unsigned(again),
                qPrintable(manager.currentDevice()), d.config.channel("In 1").streamGain);
    std::printf("a level of %.3f on In 1 plays %.4f on the headphones\n", double(kLevel), double(d.headphoneLevel()));
    return 0;
}
