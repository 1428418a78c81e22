/*
 * Declares the contract between the recorder object and QML, which resolves its names at run time.
 * A renamed property, invokable or signal therefore still compiles here but breaks the QML that
 * uses it. Property values leave through the getters, reported values come in through the on...
 * slots, and the start and stop calls answer through their own signals.
 */
#pragma once

#include <QAudioDevice>
#include <QList>
#include <QObject>
#include <QString>

// The QML-facing recorder object. On this platform it is inert: channel
// preview recordings go through the WAV recorder and the mixer's rec-play
// voices, so every read gives a fixed default and every write is ignored.
// QML still binds to the whole interface, so it is kept complete.
class AudioRecorderWorker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<qreal> waveformData READ waveformData NOTIFY waveformDataChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double recordProgress READ recordProgress NOTIFY recordProgressChanged)
    Q_PROPERTY(double playProgress READ playProgress NOTIFY playProgressChanged)
    Q_PROPERTY(int recordDuration READ recordDuration NOTIFY recordDurationChanged)
    Q_PROPERTY(int playDuration READ playDuration NOTIFY playDurationChanged)
    Q_PROPERTY(int maxRecordDuration READ maxRecordDuration CONSTANT)
    Q_PROPERTY(QString currentFilePath READ currentFilePath WRITE setCurrentFilePath NOTIFY currentFilePathChanged)
    Q_PROPERTY(bool hasPlayableFile READ hasPlayableFile NOTIFY hasPlayableFileChanged)

public:
    explicit AudioRecorderWorker(QObject* parent = nullptr);
    ~AudioRecorderWorker() override;

    QList<qreal> waveformData() const;
    bool isRecording() const;
    bool isPlaying() const;
    double recordProgress() const;
    double playProgress() const;
    int recordDuration() const;
    int playDuration() const;
    // Declared CONSTANT, so QML gets no change signal for it; the value must stay the same for the
    // object's whole life.
    int maxRecordDuration() const;
    QString currentFilePath() const;
    // An assignment to currentFilePath in QML ends up here, through the property's WRITE entry.
    void setCurrentFilePath(const QString& path);
    bool hasPlayableFile() const;

    // Q_INVOKABLE is what lets QML call these by name; as plain methods they would fail there at
    // run time.
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void startPlayback();
    Q_INVOKABLE void stopPlayback();
    Q_INVOKABLE void loadRecordingFile();

    // Neither this nor the two device calls below are invokable or slots, so they can be reached
    // from C++ only.
    void cleanup();
    QAudioDevice initAudioInputDevices(QString channelName);
    QAudioDevice initAudioOutputDevices(QString channelName);

public slots:
    // The parameter types match those of AudioRecorder's signals, such as double for progress and
    // int for duration, so the two classes can be connected directly.
    void onWaveformDataChanged(QList<qreal> waveData);
    void onRecordingChanged(bool status);
    void onPlayingChanged(bool status);
    void onRecordProgressChanged(double value);
    void onPlayProgressChanged(double value);
    void onRecordDurationChanged(int value);
    void onPlayDurationChanged(int value);
    void onError(QString message);
    void onResetWaveform();

signals:
    // Carries the same three parameters, in the same order, as AudioRecorder's
    // onInitAudioDevices() slot.
    void initAudioDevices(QString channelName, QAudioDevice inputDevice, QAudioDevice outputDevice);
    void startRecorded();
    void stopRecorded();
    void startPlayed();
    void stopPlayed();
    // Carries no value: on this signal QML calls the getter again.
    void waveformDataChanged();
    void isRecordingChanged();
    void isPlayingChanged();
    void recordProgressChanged();
    void playProgressChanged();
    void recordDurationChanged();
    void playDurationChanged();
    void playbackFinished();
    void error(QString message);
    // The only property signal here with an argument. Qt allows one such parameter, and it must be
    // the property's new value.
    void currentFilePathChanged(QString);
    void updataRecordingFile();
    void hasPlayableFileChanged();
};
