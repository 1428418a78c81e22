// vstdemo: runs a tone through an "In 1" insert chain (Gain, then Delay) into a
// WAV file, and optionally shows the Gain plug-in's editor window, moves its
// slider as a user would and waits for the preset save.
//
//   vstdemo [--plugins DIR] [--out tone.wav] [--editor] [--slider VALUE]
//           [--screenshot FILE.png] [--hold MS]
//
// Only --editor opens a window: without it no display is needed.
#include "BuildFolder.h"
#include "CommandLineCheck.h"
#include "VstEditorHostWidget.h"
#include "VstInsertEngine.h"
#include "outside/plugbay.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Writes a canonical 44-byte header followed by interleaved 16-bit stereo. The frame count comes
// from left alone, so right must hold at least as many samples.
bool writeWav(const QString& path, const std::vector<float>& left, const std::vector<float>& right, int rate)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const quint32 frames = quint32(left.size());
    // Two channels of two bytes make 4 bytes per frame: 96000 frames give 384000 data bytes.
    const quint32 dataBytes = frames * 4;
    // These helpers write the value's raw memory, so the little-endian fields WAV requires depend
    // on a little-endian host.
    auto u32 = [&](quint32 v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF");
    // The RIFF size leaves out its own 8 leading bytes, hence 36 remaining header bytes plus the
    // samples.
    u32(36 + dataBytes);
    f.write("WAVEfmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(quint32(rate));
    u32(quint32(rate) * 4);
    u16(4);
    u16(16);
    f.write("data");
    u32(dataBytes);
    std::vector<qint16> pcm(size_t(frames) * 2);
    auto toPcm = [](float s) {
        // Clamping must come before scaling, or a plug-in output above full scale would not fit in
        // qint16. 0.25 becomes 8192, while 1.5 is held at 32767.
        s = std::fmax(-1.0f, std::fmin(1.0f, s));
        return qint16(std::nearbyint(s * 32767.0f));
    };
    for (quint32 i = 0; i < frames; ++i) {
        pcm[2 * i] = toPcm(left[i]);
        pcm[2 * i + 1] = toPcm(right[i]);
    }
    f.write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * 2));
    return f.error() == QFile::NoError;
}

// The slider step polls this file's modification time, so the path must match where the In 1
// presets are saved.
QString presetsPath()
{
    return QDir::homePath() + "/AppData/Roaming/KelvoToneBench2x2/vst/In_1/presets.json";
}

} // namespace

int main(int argc, char** argv)
{
    QCommandLineParser cli;
    cli.addOption({"plugins", "Folder of the test plug-ins.", "dir", QFile::decodeName(TB_TESTPLUGIN_DIR)});
    cli.addOption({"out", "WAV file to write.", "file", "vstdemo.wav"});
    cli.addOption({"editor", "Open the Gain plug-in's editor window."});
    cli.addOption({"slider", "Move the editor's Gain slider to this value (0..1) and wait for the save.", "value"});
    cli.addOption({"screenshot", "Save a picture of the editor window.", "file"});
    cli.addOption({"hold", "Keep the window open this many milliseconds.", "ms", "0"});
    // Runs before the application object exists, because the parsed options decide which kind to
    // create.
    CommandLineCheck::answer(cli, argc, argv, CommandLineCheck::Application::Widgets);
    std::unique_ptr<QCoreApplication> app;
    if (cli.isSet("editor"))
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);

    // Created before any audio runs: construction registers the callback and reads presets.
    VstInsertEngine* engine = VstInsertEngine::shared();

    const QString dir = cli.value("plugins");
    // The key is the absolute file path, a bar and the plug-in name. The same string must be used
    // for the chain, the handle lookup and openEditor.
    const QString gainKey = QDir(dir).absoluteFilePath("pbx_gain.pbx") + "|Gain";
    const QString delayKey = QDir(dir).absoluteFilePath("pbx_delay.pbx") + "|Delay";
    macApplyInProcessVstChain("In 1", {{gainKey, 0}, {delayKey, 1}});
    const int64_t gain = engine->handleForKey(gainKey.toStdString());
    const int64_t delay = engine->handleForKey(delayKey.toStdString());
    if (gain <= 0 || delay <= 0) {
        std::fprintf(stderr, "vstdemo: could not load the plug-ins from %s\n", qPrintable(dir));
        return 1;
    }
    std::printf("chain In 1: Gain (gain parameter %.3f = x%.2f), Delay\n", getParameter(gain, 0),
                2.0 * getParameter(gain, 0));

    // 2 s of a 1 kHz tone at 0.25 peak, processed on an audio thread in 512-frame blocks.
    const int rate = 48000;
    const unsigned frames = unsigned(rate) * 2;
    std::vector<float> left(frames), right(frames);
    // At 48000 Hz one cycle spans 48 samples, so sample 12 reaches the 0.25 peak.
    for (unsigned i = 0; i < frames; ++i)
        left[i] = right[i] = 0.25f * float(std::sin(2.0 * M_PI * 1000.0 * i / rate));
    QThread* audio = QThread::create([&] {
        // Blocks are processed in place. 96000 frames make 187 full blocks and a last one of 256,
        // which the min keeps inside the vectors.
        for (unsigned off = 0; off < frames; off += 512) {
            const unsigned n = std::min(512u, frames - off);
            engine->processStereo(1, left.data() + off, right.data() + off, n, rate);
        }
    });
    audio->start();
    // The thread's lambda holds references to locals, and the peak scan and WAV write read its
    // results, so it must finish first.
    audio->wait();
    delete audio;
    float peak = 0;
    for (float s : left)
        peak = std::max(peak, std::fabs(s));
    if (!writeWav(cli.value("out"), left, right, rate)) {
        std::fprintf(stderr, "vstdemo: cannot write %s\n", qPrintable(cli.value("out")));
        return 1;
    }
    std::printf("wrote %s: peak %.4f (input peak 0.2500)\n", qPrintable(cli.value("out")), peak);

    if (!cli.isSet("editor"))
        return 0;
    if (!engine->openEditor(gainKey, QStringLiteral("Gain (In 1)"), 1)) {
        std::fprintf(stderr, "vstdemo: the editor did not open\n");
        return 1;
    }
    // The window is found by searching the visible top-level widgets. If none matches, the pointer
    // stays null and the slider and screenshot steps are skipped.
    VstEditorHostWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<VstEditorHostWidget*>(w); e && e->isVisible())
            window = e;
    std::printf("editor window open: %dx%d\n", window ? window->width() : 0, window ? window->height() : 0);

    if (cli.isSet("slider") && window) {
        const float value = cli.value("slider").toFloat();
        // Taken before the slider moves, so that even an immediate save shows up as a changed
        // time.
        const QDateTime before = QFileInfo(presetsPath()).lastModified();
        QElapsedTimer t;
        t.start();
        if (QSlider* slider = window->embedWidget()->findChild<QSlider*>())
            slider->setValue(int(std::lround(value * 1000)));
        // exec() has not started yet, so events are pumped here to let work queued on this thread
        // run. The wait ends after about 5 seconds at the latest.
        while (QFileInfo(presetsPath()).lastModified() == before && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::printf("slider moved to %.3f; %s saved after %lld ms\n", value, qPrintable(presetsPath()),
                    static_cast<long long>(t.elapsed()));
    }

    const int hold = cli.value("hold").toInt();
    // The window stays up at least 300 ms, even when hold is 0 or not a number. Capturing locals
    // by reference works because main stays inside exec() until the callback quits.
    QTimer::singleShot(std::max(hold, 300), app.get(), [&] {
        if (cli.isSet("screenshot") && window) {
            const bool ok = window->grab().save(cli.value("screenshot"));
            std::printf("screenshot %s: %s\n", qPrintable(cli.value("screenshot")), ok ? "saved" : "FAILED");
        }
        // Closing comes after the grab, which still needs the window.
        engine->closeEditor();
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
