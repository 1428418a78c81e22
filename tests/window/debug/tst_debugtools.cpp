// The developer window's helpers: the virtual driver's versions (read under
// the machine's root folder, which also holds the system's plug-in folder)
// and the debug recordings of the output mixes.

#include "DebugRecordings.h"
#include "DriverVersions.h"
#include "LogCapture.h"
#include "MacAudioRecorder.h"
#include "ScanPathListModel.h"
#include "TestMain.h"
#include "WidgetContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <vector>

class TestDebugTools : public QObject
{
    Q_OBJECT

private slots:
    void driverLines_data()
    {
        QTest::addColumn<QString>("plist");
        QTest::addColumn<QString>("version");
        const QString head = "<?xml version=\"1.0\"?><plist><dict><key>CFBundleName</key><string>x</string>";
        QTest::newRow("version") << head + "<key>CFBundleVersion</key>\n\t<string> 1.0.2 </string></dict>" << "1.0.2";
        QTest::newRow("first match wins")
            << head + "<key>CFBundleVersion</key><string>2.1</string><key>CFBundleVersion</key><string>9</string>"
            << "2.1";
        QTest::newRow("blank version") << head + "<key>CFBundleVersion</key><string>  </string>" << "未安装";
        QTest::newRow("no version key") << head + "<key>CFBundleShortVersionString</key><string>3</string>"
                                        << "未安装";
        QTest::newRow("no file") << QString() << "未安装";
    }
    // Each of the four bundles read from its own Info.plist.
    void driverLines()
    {
        QFETCH(QString, plist);
        QFETCH(QString, version);
        QTemporaryDir root;
        if (!plist.isNull()) {
            QVERIFY(QDir().mkpath(root.filePath("ToneBenchChat.driver/Contents")));
            QFile f(root.filePath("ToneBenchChat.driver/Contents/Info.plist"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(plist.toUtf8());
        }
        const QStringList expected{"ToneBenchStream.driver: 未安装", "ToneBenchChat.driver: " + version,
                                   "ToneBenchCustom.driver: 未安装", "ToneBenchMulti.driver: 未安装"};
        QCOMPARE(DriverVersions::read(root.path()), expected);
    }

    // One setting names the machine's root for every system folder: the
    // developer window reads the driver's bundles under it and the plug-in
    // manager's default folders include the system's plug-in folder there.
    void driversAndPluginsUnderOneSystemRoot()
    {
        QTemporaryDir root;
        const QString hal = root.filePath("Library/Audio/Plug-Ins/HAL/ToneBenchMulti.driver/Contents");
        const QString plugins = root.filePath("Library/Audio/Plug-Ins/VST3");
        QVERIFY(QDir().mkpath(hal));
        QVERIFY(QDir().mkpath(plugins));
        QFile plist(hal + "/Info.plist");
        QVERIFY(plist.open(QIODevice::WriteOnly));
        plist.write("<plist><dict><key>CFBundleVersion</key><string>1.4.0</string></dict></plist>");
        plist.close();
        qputenv("TONEBENCH_SYSTEM_ROOT", root.path().toUtf8());

        WidgetContainer container;
        ScanPathListModel folders;
        folders.initDefaultPaths();
        qunsetenv("TONEBENCH_SYSTEM_ROOT");
        QCOMPARE(container.virtualDriverVersion(),
                 (QStringList{"ToneBenchStream.driver: 未安装", "ToneBenchChat.driver: 未安装",
                              "ToneBenchCustom.driver: 未安装", "ToneBenchMulti.driver: 1.4.0"}));
        QCOMPARE(folders.checkedPaths(), QStringList{plugins});
    }

    // Two outputs recorded at once into the desktop's recording folder at
    // the mixer's rate; stopping ends both and leaves playable files.
    void recordingsOfTwoOutputs()
    {
        MacAudioRecorder recorder;
        DebugRecordings recordings(recorder, [] { return 96000.0; });
        const QString hp = recordings.start(DebugRecordings::Headphone);
        const QString stream = recordings.start(DebugRecordings::Stream);
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/ToneBench_DebugRecordings";
        QCOMPARE(recordings.folder(), folder);
        QVERIFY(QRegularExpression("^" + QRegularExpression::escape(folder) + "/hp_out_\\d{8}_\\d{6}\\.wav$")
                    .match(hp)
                    .hasMatch());
        QVERIFY(QRegularExpression("/stream_out_\\d{8}_\\d{6}\\.wav$").match(stream).hasMatch());
        QVERIFY(recorder.isRecording(10));
        QVERIFY(recorder.isRecording(12));
        QVERIFY(!recorder.isRecording(11));
        QVERIFY(!recorder.isRecording(13));

        // A second start of a recording output keeps its file.
        recordings.start(DebugRecordings::Headphone);
        QVERIFY(recorder.isRecording(10));

        const std::vector<float> left(480, 0.5f), right(480, 0.25f);
        recorder.feedStereo(10, left.data(), right.data(), 480);
        recorder.feedStereo(12, left.data(), right.data(), 480);
        recordings.stopAll();
        for (int slot : {10, 11, 12, 13})
            QVERIFY(!recorder.isRecording(slot));
        for (const QString& path : {hp, stream}) {
            double rate = 0;
            QCOMPARE(MacAudioRecorder::wavHeaderInfo(path.toStdString(), &rate), 480u);
            QCOMPARE(rate, 96000.0);
        }
    }

    // The person may remove the recording folder while ToneBench runs: the
    // next recording makes it again. When it cannot be made (a file has its
    // name), the start says so in the log and with an empty path, and
    // nothing records.
    void recordingAfterTheFolderWent_data()
    {
        QTest::addColumn<bool>("fileInItsPlace");
        QTest::newRow("folder removed") << false;
        QTest::newRow("a file in its place") << true;
    }
    void recordingAfterTheFolderWent()
    {
        QFETCH(bool, fileInItsPlace);
        MacAudioRecorder recorder;
        DebugRecordings recordings(recorder, [] { return 48000.0; });
        const QString folder = recordings.folder();
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(QDir(folder).removeRecursively());
        auto cleanup = qScopeGuard([&] {
            QFile::remove(folder);
            QDir(folder).removeRecursively();
        });
        if (fileInItsPlace) {
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }

        LogCapture log;
        const QString path = recordings.start(DebugRecordings::Chat);
        if (fileInItsPlace) {
            QVERIFY(path.isEmpty());
            QVERIFY(!recorder.isRecording(13));
            QVERIFY(log.contains("[DebugRecord] 录制失败，无法写入:"));
            QVERIFY(!log.contains("[DebugRecord] 开始录制"));
            return;
        }
        QVERIFY(recorder.isRecording(13));
        QVERIFY(log.contains("[DebugRecord] 开始录制 Chat Out: " + path));
        const std::vector<float> left(240, 0.5f), right(240, 0.25f);
        recorder.feedStereo(13, left.data(), right.data(), 240);
        recordings.stopAll();
        QCOMPARE(MacAudioRecorder::wavHeaderInfo(path.toStdString(), nullptr), 240u);
    }

    // The developer window hears whether the recording started.
    void containerTellsWhetherARecordingStarted()
    {
        WidgetContainer container;
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/ToneBench_DebugRecordings";
        QVERIFY(container.startDebugRecordOtg());
        container.stopDebugRecord();
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!container.startDebugRecordOtg());
        QVERIFY(!MacAudioRecorder::shared().isRecording(11));
        QVERIFY(QFile::remove(folder));
        QVERIFY(container.startDebugRecordOtg());
        container.stopDebugRecord();
        QVERIFY(QDir(folder).removeRecursively());
    }
};

TB_TEST_MAIN(TestDebugTools)
#include "tst_debugtools.moc"
