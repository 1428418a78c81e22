// panelkitdemo: libPanelkit's settings panel and sound pad in one window, on
// the default simulated world (a KT40 Live R2 plugged in).
//
//   panelkitdemo [--lang en|zh] [--screenshot PATH]
//
// The interface is opened as the firmware dialog opens it and its version
// registers are read, so the panel shows PC 1.2.3 and OTG 1.0.5. Choosing a
// rate or a buffer size is answered the way the mixer answers. Three pads
// hold short generated tones; the back end prints every call and plays
// nothing, it only keeps time so that progress and levels move.

#include "outside/panelkit.h"

#include "CommandLineCheck.h"
#include "SimWorld.h"
#include "portwire/DeviceFrame.h"
#include "portwire/KelvoHIDManager.h"
#include "portwire/MakerVendorId.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDataStream>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <map>

using Portwire::DeviceFrame;
using Portwire::KelvoHIDManager;

namespace {

// Puts the settings panel and the sound pad in one window and plays the part of the rest of the
// program around them. Signals from the panel are printed, and a rate change is also answered with
// new device data after a short delay. The pads play through a back end that only counts time,
// which the meter timer asks whether anything is playing. Timers drop the generated tones and
// start the second pad, and with --screenshot another one waits for that and for the version text
// before saving the picture. The HID manager is acquired once and released after the event loop
// ends.
void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Keeps time for each pad as a mixer voice would, without sound.
class ClockBackend
{
public:
    // Builds the set of callbacks the sound pad works through. They all hold a pointer to this
    // object, so it has to outlive their last call.
    AudioManager::PcmBackend make()
    {
        AudioManager::PcmBackend b;
        b.load = [this](int pad, const float*, unsigned frames) {
            say(QStringLiteral("load(%1, %2 frames)").arg(pad).arg(frames));
            // Loading replaces the whole voice, so a pad that was playing is stopped and back at
            // frame 0.
            m_voices[pad] = Voice{frames};
        };
        b.play = [this](int pad, bool loop, bool restart) {
            say(QStringLiteral("play(%1, loop=%2, restart=%3)").arg(pad).arg(loop).arg(restart));
            auto it = m_voices.find(pad);
            if (it == m_voices.end())
                return;
            Voice& v = it->second;
            // Tested before the clock is restarted, while position() still tells where the voice
            // stands. A paused voice keeps its startFrame and goes on from there; one that has run
            // past its end begins again at 0.
            if (restart || v.position() >= v.frames)
                v.startFrame = 0;
            v.loop = loop;
            v.clock.start();
            v.playing = true;
        };
        b.pause = [this](int pad) {
            say(QStringLiteral("pause(%1)").arg(pad));
            auto it = m_voices.find(pad);
            if (it != m_voices.end() && it->second.playing) {
                // The position must be stored before playing is cleared, because position() counts
                // the clock only while playing. Paused after 500 ms, startFrame is 24000; 100 ms
                // after the next play the position is 28800.
                it->second.startFrame = it->second.position();
                it->second.playing = false;
            }
        };
        b.stopAll = [this] {
            say(QStringLiteral("stopAll()"));
            for (auto& [pad, v] : m_voices) {
                v.playing = false;
                v.startFrame = 0;
            }
        };
        b.isPlaying = [this](int pad) {
            auto it = m_voices.find(pad);
            return it != m_voices.end() && it->second.isPlaying();
        };
        b.progress = [this](int pad) {
            auto it = m_voices.find(pad);
            // The first tests guard against an unknown pad and a division by zero. The remainder
            // lets a loop wrap: at frame 120000 of 96000 the progress is 24000 / 96000 = 0.25.
            return it == m_voices.end() || it->second.frames == 0
                       ? 0.0
                       : double(it->second.position() % it->second.frames) / it->second.frames;
        };
        return b;
    }

    bool anyPlaying() const
    {
        for (const auto& [pad, v] : m_voices) {
            if (v.isPlaying())
                return true;
        }
        return false;
    }

private:
    // A voice holds no samples, just its length and the means to work out how far it would have
    // got. The clock is read only while playing is set, so a voice that never started needs no
    // valid clock.
    struct Voice
    {
        unsigned frames = 0;
        qint64 startFrame = 0;
        bool loop = false;
        bool playing = false;
        QElapsedTimer clock;
        // 48 frames per millisecond, that is 48 kHz. In a loop the value grows past the length and
        // is not wrapped here.
        qint64 position() const { return startFrame + (playing ? clock.elapsed() * 48 : 0); }
        // Nothing clears playing at the end of the sound; the end shows only because the position
        // has reached frames when someone asks.
        bool isPlaying() const { return playing && (loop || position() < frames); }
    };
    std::map<int, Voice> m_voices;
};

// Writes a mono 16-bit PCM WAV file with a 44-byte header and returns its path, or an empty string
// when the file cannot be opened. The file is closed on return, so the caller can hand it on at
// once.
QString writeTone(const QString& path, double frequency, double seconds)
{
    const int rate = 48000;
    const int frames = int(rate * seconds);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QDataStream out(&f);
    // WAV numbers are little-endian, while QDataStream writes big-endian unless told otherwise.
    // The chunk names go out as raw data because the stream operator would put a length before
    // them.
    out.setByteOrder(QDataStream::LittleEndian);
    // Two bytes per frame. For 2 seconds that is 96000 frames, 192000 data bytes and a RIFF size
    // of 192036, which leaves out the first 8 bytes of the file.
    const quint32 data = quint32(frames * 2);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + data);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << data;
    // The peak of 12000 is a little over a third of the 16-bit range, so the cast cannot overflow.
    for (int i = 0; i < frames; ++i)
        out << qint16(std::lround(12000 * std::sin(2 * M_PI * frequency * i / rate)));
    return path;
}

// The device data the panel is filled with. Only the current rate and buffer size vary, so every
// change is shown by passing a whole new map.
QVariantMap deviceInfo(double rate, int size)
{
    // The counts repeat the lengths of the lists, 6 rates and 9 sizes, and have to be kept in step
    // with them.
    return {{"supportedSampleRatesCount", qint64(6)},
            {"supportedSampleRates", QVariantList{44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0}},
            {"currentSampleRate", rate},
            {"supportedSizesCount", qint64(9)},
            {"supportedSizes", QVariantList{16, 32, 64, 128, 256, 512, 1024, 2048, 4096}},
            {"preferredSize", size},
            {"isSafeMode", false},
            {"isShowDelayTime", true},
            {"isBind", false},
            {"AliasName1", "In 1"},
            {"AliasName2", "In 2"},
            {"deviceId", "KelvoAudio:kt40-live-r2"}};
}

}  // namespace

int main(int argc, char** argv)
{
    QCommandLineParser options;
    options.addOption({"lang", "Language of the widgets: en or zh.", "lang", "en"});
    options.addOption({"screenshot", "Save the window to this PNG file once the versions are shown, then quit.",
                       "path"});
    CommandLineCheck::answer(options, argc, argv, CommandLineCheck::Application::Widgets);
    QApplication app(argc, argv);

    Panelkit::setLanguage(options.value("lang") == "zh" ? Panelkit::Chinese : Panelkit::English);
    ClockBackend backend;
    AudioManager::setPcmBackend(backend.make());

    ahal::SimAudioHal hal(ahal::SimAudioHal::Pacing::RealTime);
    appcat::SimAppCatalog apps;
    simworld::SimWorld world(hal, apps);
    QString error;
    // Without the simulated world there is no interface to show, so a failure ends the program
    // before a window is made.
    if (!world.apply(simworld::Scenario::defaultScenario(), &error)) {
        say("cannot make the simulated world: " + error);
        return 1;
    }

    QWidget window;
    window.setWindowTitle("libPanelkit demo");
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    // Created without a parent; adding them to the layout makes them children of the window, which
    // deletes them.
    auto* panel = new Panelkit::MainParameterSettingWidget;
    auto* pad = new Panelkit::MainSoundPadWidget;
    layout->addWidget(panel, 0, Qt::AlignTop);
    layout->addWidget(pad, 1);
    // A style sheet also applies to child widgets, so the selector names the window by the object
    // name set below and leaves the panel and the pad alone.
    window.setStyleSheet("QWidget#demoWindow { background: #101116; }");
    window.setObjectName("demoWindow");
    window.resize(820, panel->sizeHint().height());

    const simworld::InterfaceModel model;
    panel->setDeviceName(model.displayName());
    panel->setDeviceModel(Panelkit::R2);
    // The state the answers below are built from. The handlers hold it by reference, which works
    // because main() stays in the event loop as long as they run.
    double rate = 48000;
    int size = 512;
    panel->setASIOInfo(deviceInfo(rate, size));
    panel->closeMicMonitor(false);
    panel->setOTGMonitorVol(0);
    panel->setMic2OTGRecVol(0);
    panel->setStereoRecordingStateR4(true, false);

    // Answered as the mixer answers: a rate switch takes a moment.
    QObject::connect(panel, &Panelkit::MainParameterSettingWidget::samplingRateChanged, [&](double r) {
        say(QStringLiteral("samplingRateChanged(%1)").arg(r));
        panel->setRateSwitchBusy(true);
        // r is copied because the parameter is gone when the timer fires. rate and size are read
        // at that time, so a buffer size chosen within the 800 ms is kept.
        QTimer::singleShot(800, panel, [&, r] {
            rate = r;
            panel->setASIOInfo(deviceInfo(rate, size));
            panel->setRateSwitchBusy(false);
        });
    });
    QObject::connect(panel, &Panelkit::MainParameterSettingWidget::ASIOBufferMapChanged, [&](int s) {
        say(QStringLiteral("ASIOBufferMapChanged(%1)").arg(s));
        // Only remembered; the panel gets it back with the next device data, after a rate change.
        size = s;
    });
    QObject::connect(panel, &Panelkit::MainParameterSettingWidget::safeModeStatusChanged,
                     [](bool on) { say(QStringLiteral("safeModeStatusChanged(%1)").arg(on)); });
    QObject::connect(panel, &Panelkit::MainParameterSettingWidget::ASIOLatencyStatusChanged,
                     [](bool on) { say(QStringLiteral("ASIOLatencyStatusChanged(%1)").arg(on)); });
    QObject::connect(panel, &Panelkit::MainParameterSettingWidget::stereoBindStatusChanged,
                     [](bool on) { say(QStringLiteral("stereoBindStatusChanged(%1)").arg(on)); });
    QObject::connect(pad, &Panelkit::MainSoundPadWidget::streamVolumeChanged,
                     [](int v) { say(QStringLiteral("streamVolumeChanged(%1)").arg(v)); });
    QObject::connect(pad, &Panelkit::MainSoundPadWidget::chatVolumeChanged,
                     [](int v) { say(QStringLiteral("chatVolumeChanged(%1)").arg(v)); });
    QObject::connect(pad, &Panelkit::MainSoundPadWidget::streamStatusChanged,
                     [](bool m) { say(QStringLiteral("streamStatusChanged(%1)").arg(m)); });
    QObject::connect(pad, &Panelkit::MainSoundPadWidget::chatStatusChanged,
                     [](bool m) { say(QStringLiteral("chatStatusChanged(%1)").arg(m)); });
    QObject::connect(pad, &Panelkit::MainSoundPadWidget::muteStatusChanged,
                     [](bool m) { say(QStringLiteral("muteStatusChanged(%1)").arg(m)); });
    QObject::connect(pad, &Panelkit::MainSoundPadWidget::presetDialogOpening, [] { say("presetDialogOpening()"); });
    QObject::connect(pad, &Panelkit::MainSoundPadWidget::presetDialogClosed, [] { say("presetDialogClosed()"); });

    // Levels that move while a pad plays, as the mixer's meter poll would.
    QTimer meters;
    QElapsedTimer since;
    since.start();
    // Two sines of different speed keep the meters from moving together: the left swings between
    // 30 and 80, the right between 20 and 80. Both drop to 0 as soon as no pad plays.
    QObject::connect(&meters, &QTimer::timeout, [&] {
        const double t = since.elapsed() / 1000.0;
        const bool on = backend.anyPlaying();
        pad->setLeftLevel(on ? 55 + 25 * std::sin(t * 7) : 0);
        pad->setRightLevel(on ? 50 + 30 * std::sin(t * 5 + 1) : 0);
    });
    meters.start(30);

    // The interface as the firmware dialog opens it, then the version reads.
    KelvoHIDManager* hid = KelvoHIDManager::instance();
    hid->acquire();
    // Connected before the open is started, so its result cannot be missed. The threads and the
    // reads wait for a successful open.
    QObject::connect(hid, &KelvoHIDManager::hidConnectFinished, [hid](bool ok) {
        say(QStringLiteral("hidConnectFinished(%1)").arg(ok));
        if (!ok)
            return;
        hid->createKelvoSendDataThread();
        hid->createKelvoReceiveDataThread();
        // Two reads of three words each. Their replies are not handled in main(); the screenshot
        // code only looks for the text that appears in the panel.
        hid->DC_AddSendData(DeviceFrame::continuousRead(11, 3));
        hid->DC_AddSendData(DeviceFrame::continuousRead(16, 3));
    });
    const auto paths = world.hidPaths(model.key());
    // The emptiness test comes first because front() needs an element. The first path is opened
    // with the PC product id, so the PC side has to come first in the list. If nothing opens, the
    // window is still shown.
    if (paths.empty() || !hid->openHIDHandleAsync(QString::fromStdString(paths.front()), Portwire::makerVendorId(),
                                                  model.pcProductId(), 0))
        say("no HID device to open");

    window.show();

    // Three pads with tones, dropped as the host forwards a drop: a drag
    // entering, then the drop, once the window is laid out.
    QTemporaryDir clips;
    const QList<QPair<QString, double>> tones = {{"Applause.wav", 440}, {"Drum roll.wav", 220}, {"Air horn.wav", 660}};
    QTimer::singleShot(200, pad, [&] {
        for (int i = 0; i < tones.size(); ++i) {
            // The tones last 2, 3 and 4 seconds. They are written into clips, which lives until
            // main() returns and then deletes them.
            const QString file = writeTone(clips.filePath(tones[i].first), tones[i].second, 2.0 + i);
            QWidget* target = pad->findChild<QWidget*>(QStringLiteral("pad%1").arg(i));
            // Both events go to the whole sound pad and not to the single pad, so the point is
            // converted to the sound pad's coordinates.
            const QPoint at = target->mapTo(pad, target->rect().center());
            // The entering drag carries no file; the URL comes with the drop alone. sendEvent()
            // returns only after the event is handled, so events and data may live on the stack.
            QMimeData empty;
            QDragEnterEvent enter(at, Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(pad, &enter);
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(file)});
            QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(pad, &drop);
        }
    });
    // Play the second pad once it is decoded, so the picture shows a playing pad.
    QTimer starter;
    QObject::connect(&starter, &QTimer::timeout, [&] {
        // Pads are counted from 0, so "pad1" is the second one, with the 3-second tone.
        QWidget* second = pad->findChild<QWidget*>("pad1");
        if (second && second->property("stateName").toString() == "ready") {
            // Stopped before the click, so the pad is clicked once; a second click might stop it
            // again.
            starter.stop();
            QMetaObject::invokeMethod(second, "click");
        }
    });
    starter.start(100);

    int code = 0;
    if (options.isSet("screenshot")) {
        const QString shot = options.value("screenshot");
        QTimer poll;
        QElapsedTimer waited;
        QElapsedTimer playing;  // since the pad started, so that meters and progress have moved
        waited.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The label counts as filled once it contains a dot, as in 1.0.5.
            const bool versions = panel->findChild<QLabel*>("otgFirmwareLabel")->text().contains('.');
            if (backend.anyPlaying() && !playing.isValid())
                playing.start();
            // Waits for the versions and for more than a second since a pad was first seen
            // playing; the pad need not be playing any more. After 15 seconds the picture is taken
            // anyway, so the program ends even if a device or a tone fails.
            if ((versions && playing.isValid() && playing.elapsed() > 1000) || waited.elapsed() > 15000) {
                poll.stop();
                // The exit status tells whether the picture was written, not whether the versions
                // had appeared.
                code = window.grab().save(shot) ? 0 : 1;
                say(QStringLiteral("saved %1").arg(shot));
                app.quit();
            }
        });
        poll.start(100);
        app.exec();
    } else {
        code = app.exec();
    }
    // Both threads are closed before the manager is released. This also runs when the open failed
    // and no thread was created.
    hid->closeKelvoSendDataThread();
    hid->closeKelvoReceiveDataThread();
    hid->release();
    return code;
}
