/*
 * Pins down the outward face of AudioRecorderWorker, AudioRecorder and AudioSessionProxy, whose
 * calls here do no real work. Properties, methods and signals are reached by name through Qt's
 * meta-object system, so the tests cover what code that binds by name would find. They check
 * default values, the single signal that a worker method sends, the exact signal lists, and calls
 * that return false or a null device. Most tests take their rows from the _data function of the
 * same name, and each row gets fresh objects.
 */
#include "AudioRecorder.h"
#include "AudioRecorderWorker.h"
#include "AudioSessionProxy.h"
#include "TestMain.h"

#include <QMetaMethod>
#include <QSignalSpy>

namespace {

// Starts at methodOffset, so only signals declared by the class itself are listed and those
// inherited from QObject, such as destroyed, are left out. They come in the order of declaration,
// because moc numbers them that way.
QStringList signalSignatures(const QMetaObject& mo)
{
    QStringList out;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        if (m.methodType() == QMetaMethod::Signal)
            out << QString::fromLatin1(m.methodSignature());
    }
    return out;
}

} // namespace

class TestAudioSessionInert : public QObject
{
    Q_OBJECT

private slots:
    void workerPropertiesReadTheirDefaults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("expected");
        // QVariant has no constructor for QList<qreal>, so this row needs fromValue.
        QTest::newRow("waveformData") << "waveformData" << QVariant::fromValue(QList<qreal>());
        QTest::newRow("isRecording") << "isRecording" << QVariant(false);
        QTest::newRow("isPlaying") << "isPlaying" << QVariant(false);
        QTest::newRow("recordProgress") << "recordProgress" << QVariant(0.0);
        QTest::newRow("playProgress") << "playProgress" << QVariant(0.0);
        QTest::newRow("recordDuration") << "recordDuration" << QVariant(0);
        QTest::newRow("playDuration") << "playDuration" << QVariant(0);
        QTest::newRow("maxRecordDuration") << "maxRecordDuration" << QVariant(0);
        QTest::newRow("currentFilePath") << "currentFilePath" << QVariant(QString());
        QTest::newRow("hasPlayableFile") << "hasPlayableFile" << QVariant(false);
    }

    void workerPropertiesReadTheirDefaults()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        AudioRecorderWorker worker;
        const QVariant value = worker.property(name.toLatin1().constData());
        // property() returns an invalid QVariant for an unknown name, so a missing property fails
        // here, before its index is used below.
        QVERIFY(value.isValid());
        QCOMPARE(value, expected);
        const QMetaProperty prop = worker.metaObject()->property(worker.metaObject()->indexOfProperty(name.toLatin1()));
        // The property's name decides the expected flag: currentFilePath is the only row that may
        // be writable, and in the same way maxRecordDuration is the only constant one.
        QCOMPARE(prop.isWritable(), name == QLatin1String("currentFilePath"));
        QCOMPARE(prop.isConstant(), name == QLatin1String("maxRecordDuration"));
    }

    void workerIgnoresAPathWrite()
    {
        AudioRecorderWorker worker;
        QSignalSpy spy(&worker, &AudioRecorderWorker::currentFilePathChanged);
        // setProperty returns true because the property exists and accepts a write; it says
        // nothing about the value being kept. The next two checks show that the path stays empty
        // and that no change is announced.
        QVERIFY(worker.setProperty("currentFilePath", QStringLiteral("In 1")));
        QCOMPARE(worker.currentFilePath(), QString());
        QCOMPARE(spy.size(), 0);
    }

    void workerInvokablesEmitTheirOneSignal_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("startRecording") << QByteArray("startRecording") << QByteArray("startRecorded()");
        QTest::newRow("stopRecording") << QByteArray("stopRecording") << QByteArray("stopRecorded()");
        QTest::newRow("startPlayback") << QByteArray("startPlayback") << QByteArray("startPlayed()");
        QTest::newRow("stopPlayback") << QByteArray("stopPlayback") << QByteArray("stopPlayed()");
        // An empty signature matches none of the worker's signals, so this row demands that every
        // spy stays at 0.
        QTest::newRow("loadRecordingFile") << QByteArray("loadRecordingFile") << QByteArray();
    }

    void workerInvokablesEmitTheirOneSignal()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, signal);
        AudioRecorderWorker worker;
        const QMetaObject* mo = worker.metaObject();
        // Held by shared pointer because a QSignalSpy cannot be copied, which QList asks of its
        // elements. spies and names are filled together, so one index serves both.
        QList<std::shared_ptr<QSignalSpy>> spies;
        QStringList names;
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() != QMetaMethod::Signal)
                continue;
            spies << std::make_shared<QSignalSpy>(&worker, m);
            names << QString::fromLatin1(m.methodSignature());
        }
        // Fails if no invokable method has this name. Worker and test share a thread, so the call
        // is direct and its signals are already counted when it returns.
        QVERIFY(QMetaObject::invokeMethod(&worker, method.constData()));
        // Every signal is checked, not just the expected one: startRecording must send
        // startRecorded() once and leave isRecordingChanged() at 0.
        for (int i = 0; i < spies.size(); ++i)
            QCOMPARE(spies.at(i)->size(), names.at(i) == QString::fromLatin1(signal) ? 1 : 0);
        // Even after startRecording or startPlayback the state flags stay false.
        QCOMPARE(worker.isRecording(), false);
        QCOMPARE(worker.isPlaying(), false);
    }

    // The device name makes no difference to the result; both calls return a null QAudioDevice.
    void workerDevicesAreNull()
    {
        AudioRecorderWorker worker;
        QVERIFY(worker.initAudioInputDevices(QStringLiteral("In 1")).isNull());
        QVERIFY(worker.initAudioOutputDevices(QStringLiteral("In 1")).isNull());
    }

    // The signatures are in the normalised form moc stores, without spaces or parameter names. The
    // lists are compared as a whole, so adding, removing, renaming or reordering a signal means
    // changing its row here.
    void signalLists_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("AudioRecorderWorker") << "AudioRecorderWorker"
            << QStringList{"initAudioDevices(QString,QAudioDevice,QAudioDevice)", "startRecorded()", "stopRecorded()",
                           "startPlayed()", "stopPlayed()", "waveformDataChanged()", "isRecordingChanged()",
                           "isPlayingChanged()", "recordProgressChanged()", "playProgressChanged()",
                           "recordDurationChanged()", "playDurationChanged()", "playbackFinished()", "error(QString)",
                           "currentFilePathChanged(QString)", "updataRecordingFile()", "hasPlayableFileChanged()"};
        QTest::newRow("AudioRecorder") << "AudioRecorder"
            << QStringList{"isRecordingChanged(bool)", "isPlayingChanged(bool)", "recordProgressChanged(double)",
                           "playProgressChanged(double)", "recordDurationChanged(int)", "playDurationChanged(int)",
                           "waveformDataChanged(QList<qreal>)", "playbackFinished()", "error(QString)",
                           "currentFilePathChanged()", "audioLevelChanged(double)", "resetWaveform()"};
        QTest::newRow("AudioSessionProxy") << "AudioSessionProxy"
            << QStringList{"connectionStateChanged(bool)", "processStateChanged(bool)",
                           "sessionsListUpdated(QList<AudioSession>)", "defaultAudioDevicesUpdated(QString,QString)",
                           "activeSessionIconListUpdated(QList<AudioSessionProtocol::ActiveSessionIconInfo>)",
                           "sessionStateChanged()", "initialized()",
                           "processEndpointConfirmed(qulonglong,QString,QString,QString,bool,bool,bool,bool)",
                           "hostCrashed(QString)", "hostRestarted()", "adminPermissionDenied()"};
    }

    void signalLists()
    {
        QFETCH(QString, className);
        QFETCH(QStringList, expected);
        // Any name other than the first two ends up at AudioSessionProxy, so a row for another
        // class also needs a branch here.
        const QMetaObject* mo = className == QLatin1String("AudioRecorderWorker") ? &AudioRecorderWorker::staticMetaObject
            : className == QLatin1String("AudioRecorder")                       ? &AudioRecorder::staticMetaObject
                                                                                : &AudioSessionProxy::staticMetaObject;
        QCOMPARE(signalSignatures(*mo), expected);
    }

    void inertBodies()
    {
        AudioRecorder recorder;
        QVERIFY(!recorder.saveRecordingAs(QStringLiteral("x.wav")));
        AudioSessionProxy proxy;
        // Set up before the first call, so the final count covers start, both endpoint calls and
        // the process notification.
        QSignalSpy spy(&proxy, &AudioSessionProxy::connectionStateChanged);
        QVERIFY(!proxy.start());
        QVERIFY(!proxy.setProcessEndpoint(1, QStringLiteral("Playback 1/2")));
        QVERIFY(!proxy.setProcessToDefaultEndpoint(1));
        // Called by name, so this also checks that the method is known to the meta-object with
        // these argument types.
        QVERIFY(QMetaObject::invokeMethod(&proxy, "onProcessStartedAsync", Q_ARG(DWORD, 5), Q_ARG(bool, true),
                                          Q_ARG(DWORD, 0)));
        QCOMPARE(spy.size(), 0);
    }
};

TB_TEST_GUI_MAIN(TestAudioSessionInert)
#include "tst_audiosessioninert.moc"
