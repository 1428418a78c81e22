/*
 * Gives the recorder's methods empty bodies, so the class links and its slots can be connected
 * while no audio is handled. The bodies emit no signals, so a listener waiting for progress, an
 * error or the end of playback hears nothing from them. Where a result is required, it is a fixed
 * value.
 */
#include "AudioRecorder.h"

AudioRecorder::AudioRecorder(QObject* parent)
    : QObject(parent)
{
}

AudioRecorder::~AudioRecorder() = default;

void AudioRecorder::pausePlayback() {}
void AudioRecorder::resumePlayback() {}
// The false result tells the caller that no file was written at the given path.
bool AudioRecorder::saveRecordingAs(const QString& path)
{
    Q_UNUSED(path)
    return false;
}
void AudioRecorder::seekTo(double position) { Q_UNUSED(position) }
void AudioRecorder::clearRecording() {}
void AudioRecorder::feedPlaybackVisualization(const QByteArray& data) { Q_UNUSED(data) }
void AudioRecorder::setAudioInputDevice(const QAudioDevice& device) { Q_UNUSED(device) }
void AudioRecorder::setAudioOutputDevice(const QAudioDevice& device) { Q_UNUSED(device) }

void AudioRecorder::initialize() {}
void AudioRecorder::onInitAudioDevices(QString channelName, QAudioDevice inputDevice, QAudioDevice outputDevice)
{
    Q_UNUSED(channelName)
    Q_UNUSED(inputDevice)
    Q_UNUSED(outputDevice)
}
void AudioRecorder::startRecording() {}
void AudioRecorder::stopRecording() {}
void AudioRecorder::startPlayback() {}
void AudioRecorder::stopPlayback() {}
void AudioRecorder::shutdown() {}
void AudioRecorder::loadAudioFile() {}
void AudioRecorder::updateRecordProgress() {}
void AudioRecorder::updatePlayProgress() {}
void AudioRecorder::processAudioData() {}
void AudioRecorder::onSinkStateChanged(QAudio::State state) { Q_UNUSED(state) }

void AudioRecorder::setupAudioFormat() {}
void AudioRecorder::updateWaveformData(const QByteArray& data) { Q_UNUSED(data) }
void AudioRecorder::writeWaveHeader() {}
void AudioRecorder::updateWaveHeader() {}
// Gives 0.0 for any buffer, so the result says nothing about how loud the data is.
double AudioRecorder::calculateRMS(const QByteArray& data)
{
    Q_UNUSED(data)
    return 0.0;
}
