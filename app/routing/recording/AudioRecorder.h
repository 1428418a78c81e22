#pragma once

#include <QAudio>
#include <QAudioDevice>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// A recorder and player for channel previews. Nothing creates one on this
// platform (the WAV recorder and the mixer's rec-play voices do that work);
// the class is kept, with empty bodies, because the meta-type system knows it.
class AudioRecorder : public QObject
{
    Q_OBJECT

public:
    explicit AudioRecorder(QObject* parent = nullptr);
    ~AudioRecorder() override;

    void pausePlayback();
    void resumePlayback();
    bool saveRecordingAs(const QString& path);
    void seekTo(double position);
    void clearRecording();
    void feedPlaybackVisualization(const QByteArray& data);
    void setAudioInputDevice(const QAudioDevice& device);
    void setAudioOutputDevice(const QAudioDevice& device);

public slots:
    void initialize();
    void onInitAudioDevices(QString channelName, QAudioDevice inputDevice, QAudioDevice outputDevice);
    void startRecording();
    void stopRecording();
    void startPlayback();
    void stopPlayback();
    void shutdown();
    void loadAudioFile();
    void updateRecordProgress();
    void updatePlayProgress();
    void processAudioData();
    void onSinkStateChanged(QAudio::State state);

signals:
    void isRecordingChanged(bool);
    void isPlayingChanged(bool);
    void recordProgressChanged(double);
    void playProgressChanged(double);
    void recordDurationChanged(int);
    void playDurationChanged(int);
    void waveformDataChanged(QList<qreal>);
    void playbackFinished();
    void error(QString message);
    void currentFilePathChanged();
    void audioLevelChanged(double level);
    void resetWaveform();

private:
    void setupAudioFormat();
    void updateWaveformData(const QByteArray& data);
    void writeWaveHeader();
    void updateWaveHeader();
    double calculateRMS(const QByteArray& data);
};
