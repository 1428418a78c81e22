#pragma once

#include <QAudioDecoder>
#include <QObject>
#include <QString>

#include <vector>

namespace Panelkit {

// Decodes one audio file to interleaved stereo floats at 48000 Hz with
// QtMultimedia, on the GUI thread. A mono file gives equal left and right;
// channels beyond the second are dropped. done() comes once, after the last
// buffer or the first error. Deleting the decoder stops it.
class ClipDecoder : public QObject
{
    Q_OBJECT
public:
    static constexpr int SampleRate = 48000;

    ClipDecoder(const QString& path, QObject* parent = nullptr);
    ~ClipDecoder() override;

    void start();

    bool succeeded() const { return m_finished && m_error.isEmpty(); }
    QString errorText() const { return m_error; }
    const std::vector<float>& samples() const { return m_samples; }
    unsigned frames() const { return static_cast<unsigned>(m_samples.size() / 2); }

signals:
    void done();

private:
    void onBufferReady();
    void onFinished();
    void onError(QAudioDecoder::Error error);
    void finish(const QString& error);

    QString m_path;
    QAudioDecoder* m_decoder;
    std::vector<float> m_samples;
    QString m_error;
    bool m_finished = false;
};

}  // namespace Panelkit
