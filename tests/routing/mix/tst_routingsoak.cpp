/*
 * Runs the mixer against a simulated audio HAL paced in real time while two threads call into it
 * for about a second and a half. One keeps feeding the hardware inputs; the other steps a counter
 * through the mixer's controls and meters. The threads are then stopped, pending output switches
 * are drained, and the recording and the HAL's remaining taps are checked. Those final checks are
 * coarse, since the output samples depend on timing.
 */
#include "TestMain.h"

#include "MixerRig.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

using ahal::SignalSource;

// The engine in real time while a control thread changes everything it may
// change: gains, mutes, routes, DAW mode, clips, takes, assignments, output
// switches, recordings. Run under ThreadSanitizer, this is the race check.
class TstRoutingSoak : public QObject
{
    Q_OBJECT

private slots:
    void controlWhilePlaying()
    {
        QTemporaryDir dir;
        rig::World w(rig::World::FullDriver, 256, ahal::SimAudioHal::Pacing::RealTime);
        TapMixer& m = *w.mixer;
        using Kind = ahal::DeviceProfile::Kind;
        const auto other = w.hal.addDevice(rig::device("Other_UID", "R2 Other", "Kelvo", {}, {4}, Kind::Physical, 2, 256));
        std::vector<ahal::ObjectId> apps;
        for (int i = 0; i < 3; ++i)
            apps.push_back(w.addApp(100 + i, "com.example.soak" + std::to_string(i), SignalSource::sine(220.0 * (i + 1), 0.2f)));
        w.hal.enableCapture(w.iface, 48000);
        w.useInterface();
        QVERIFY(m.assign("Playback 1/2", apps[0]));
        m.setRoute(true, false, true);
        QVERIFY(w.recorder.startRecording(10, true, dir.filePath("soak.wav").toStdString(), 48000));

        std::atomic<bool> done{false};
        std::thread capture([&] {
            // One block of 256 frames at least every 5 ms is at most 51200 frames a second, close
            // to the 48000 Hz the interface runs at.
            std::vector<float> block(256, 0.1f);
            while (!done.load()) {
                for (int input = 1; input <= 4; ++input) {
                    m.pushHardwareInput(input, block.data(), 256);
                    m.pushHardwareInputRaw(input, block.data(), 256);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::thread control([&] {
            std::vector<float> clip(2 * 4800, 0.2f);
            std::vector<float> take(2 * 960, 0.3f);
            // The loop is bounded by time, not by rounds, so a slow instrumented build does fewer
            // rounds but still ends.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
            for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
                // Choices come from the counter, not from random numbers, so the sequence of calls
                // is the same in each run even though the thread timing differs. The differing
                // moduli keep the combinations changing.
                const std::string channel = i % 2 ? "Playback 3/4" : "Playback 1/2";
                m.setVolume(channel, i % 101, i % 3 == 0);
                m.setMute(channel, i % 5 == 0, i % 2 == 0);
                m.setRoute(i % 2, i % 3 == 0, i % 4 != 0);
                m.setMasterVolume(50 + i % 50, true);
                m.setHardwareInputBind(i % 7 == 0);
                m.setHardwareInputVolume(1 + i % 4, i % 100, false);
                m.setSoundPadVolume(i % 100, true);
                // The length moves between 1 and 4800 frames: round 1 gives 38, and round 130
                // gives 4810 % 4800 + 1 = 11. It never exceeds the size the vector started with.
                clip.resize(2 * (1 + (i * 37) % 4800));
                m.soundPadLoad(i % 4, clip.data(), unsigned(clip.size() / 2));
                m.soundPadPlay(i % 4, i % 2 == 0, i % 3 == 0);
                if (i % 11 == 0)
                    m.soundPadStopAll();
                // The announced total is 960 to 3840 frames but just 960 are appended, so three
                // rounds in four start a take that is still incomplete.
                m.recPlayStreamBegin(1 + i % 3, 960 * (1 + i % 4), 44100);
                m.recPlayAppend(1 + i % 3, take.data(), 960);
                m.recPlayStart(1 + i % 3, i % 2 == 0, true);
                if (i % 9 == 0)
                    m.recPlayStop(1 + i % 3);
                if (i % 13 == 0)
                    m.clearRouteForDawMode();
                // Restoring six rounds after the snapshot leaves DAW mode on for six of each
                // thirteen rounds, so the other calls run both inside and outside it.
                if (i % 13 == 6)
                    m.restoreRouteAfterDawMode();
                if (i % 10 == 0)
                    m.assign(i % 20 ? "Playback 5/6" : "Music", apps[(i / 10) % 3]);
                // Five rounds after an assignment i / 10 is unchanged, so this removes the same
                // app that was assigned.
                if (i % 10 == 5)
                    m.unassignProc(apps[(i / 10) % 3]);
                // Rounds 20, 100, 180 go to the other device and rounds 60, 140, 220 go back to
                // the interface.
                if (i % 40 == 20)
                    m.setR2Device(i % 80 == 20 ? other : w.iface);
                if (i % 25 == 0)
                    m.resetTapRingBuffers();
                float a, b, c, d;
                m.readPeak(channel, a, b);
                m.readOutputPeak(a, b, c, d);
                m.readSoundPadPeak(a, b);
                m.recPlayTakePeak(1 + i % 3);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        // The control thread is joined before done is set, so input keeps arriving for as long as
        // settings change.
        control.join();
        done = true;
        capture.join();
        m.setR2Device(w.iface);
        // Device switches go through a queue. Waiting here lets the return to the interface finish
        // before the recording is stopped and the cycles are counted.
        m.impl().switchQueue->waitIdle();
        w.recorder.stopRecording(10);
        QVERIFY(w.hal.cycles(w.iface) > 0);
        QVERIFY(MacAudioRecorder::wavHeaderInfo(dir.filePath("soak.wav").toStdString(), nullptr) > 0);
        m.shutdown();
        // After shutdown no process tap may remain in the HAL, whatever order of assigning and
        // unassigning the loop ended in.
        QCOMPARE(w.hal.census().taps, size_t(0));
    }
};

TB_TEST_GUILESS_MAIN(TstRoutingSoak)
#include "tst_routingsoak.moc"
