/*
 * Answers the recorder interface with constants and keeps no state between calls. The four start
 * and stop calls each emit one matching signal, which is their whole effect, so isRecording() is
 * still false after startRecorded(). The property change signals are not emitted here.
 */
#include "AudioRecorderWorker.h"

AudioRecorderWorker::AudioRecorderWorker(QObject* parent)
    : QObject(parent)
{
}

AudioRecorderWorker::~AudioRecorderWorker() = default;

QList<qreal> AudioRecorderWorker::waveformData() const { return {}; }
bool AudioRecorderWorker::isRecording() const { return false; }
bool AudioRecorderWorker::isPlaying() const { return false; }
double AudioRecorderWorker::recordProgress() const { return 0.0; }
double AudioRecorderWorker::playProgress() const { return 0.0; }
int AudioRecorderWorker::recordDuration() const { return 0; }
int AudioRecorderWorker::playDuration() const { return 0; }
int AudioRecorderWorker::maxRecordDuration() const { return 0; }
QString AudioRecorderWorker::currentFilePath() const { return QString(); }
bool AudioRecorderWorker::hasPlayableFile() const { return false; }

// Emits no currentFilePathChanged, so bindings are not re-evaluated and a later read still gives
// the empty string.
void AudioRecorderWorker::setCurrentFilePath(const QString& path)
{
    // The preview popups set it; the recordings live elsewhere on this platform.
    Q_UNUSED(path)
}

// Receivers connected directly run before this call returns, and they are told of a start although
// nothing is recorded.
void AudioRecorderWorker::startRecording() { emit startRecorded(); }
void AudioRecorderWorker::stopRecording() { emit stopRecorded(); }
void AudioRecorderWorker::startPlayback() { emit startPlayed(); }
void AudioRecorderWorker::stopPlayback() { emit stopPlayed(); }
void AudioRecorderWorker::loadRecordingFile() {}

void AudioRecorderWorker::cleanup() {}

// A default-constructed QAudioDevice is null, so callers can detect it with isNull(). No
// initAudioDevices signal follows.
QAudioDevice AudioRecorderWorker::initAudioInputDevices(QString channelName)
{
    Q_UNUSED(channelName)
    return QAudioDevice();
}

QAudioDevice AudioRecorderWorker::initAudioOutputDevices(QString channelName)
{
    Q_UNUSED(channelName)
    return QAudioDevice();
}

// These slots swallow the reported values and do not pass them on through the property signals.
void AudioRecorderWorker::onWaveformDataChanged(QList<qreal> waveData) { Q_UNUSED(waveData) }
void AudioRecorderWorker::onRecordingChanged(bool status) { Q_UNUSED(status) }
void AudioRecorderWorker::onPlayingChanged(bool status) { Q_UNUSED(status) }
void AudioRecorderWorker::onRecordProgressChanged(double value) { Q_UNUSED(value) }
void AudioRecorderWorker::onPlayProgressChanged(double value) { Q_UNUSED(value) }
void AudioRecorderWorker::onRecordDurationChanged(int value) { Q_UNUSED(value) }
void AudioRecorderWorker::onPlayDurationChanged(int value) { Q_UNUSED(value) }
void AudioRecorderWorker::onError(QString message) { Q_UNUSED(message) }
void AudioRecorderWorker::onResetWaveform() {}
