/*
 * Collects the buffers of a QAudioDecoder into one growing vector of left and right samples.
 * Decoding runs through the event loop after start(): onBufferReady() appends each buffer, and the
 * end or an error leads to finish(), which settles the outcome once. From then on later signals
 * change nothing.
 */
#include "soundpad/ClipDecoder.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QDebug>
#include <QFileInfo>
#include <QUrl>

namespace Panelkit {

ClipDecoder::ClipDecoder(const QString& path, QObject* parent)
    : QObject(parent)
    , m_path(path)
    , m_decoder(new QAudioDecoder(this))
{
    QAudioFormat format;
    format.setSampleRate(SampleRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    m_decoder->setAudioFormat(format);
    // GStreamer cannot open a relative file URL.
    m_decoder->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    connect(m_decoder, &QAudioDecoder::bufferReady, this, &ClipDecoder::onBufferReady);
    connect(m_decoder, &QAudioDecoder::finished, this, &ClipDecoder::onFinished);
    connect(m_decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this, &ClipDecoder::onError);
}

ClipDecoder::~ClipDecoder()
{
    // Disconnected first, so nothing that stop() triggers can call back into an object being
    // destroyed.
    m_decoder->disconnect(this);
    m_decoder->stop();
}

void ClipDecoder::start()
{
    m_decoder->start();
}

void ClipDecoder::onBufferReady()
{
    // Read before the checks, so a buffer that arrives after the end is still taken out of the
    // decoder.
    const QAudioBuffer buffer = m_decoder->read();
    if (!buffer.isValid() || m_finished)
        return;
    const QAudioFormat format = buffer.format();
    const int channels = format.channelCount();
    const qsizetype frames = buffer.frameCount();
    if (channels <= 0 || frames <= 0)
        return;
    m_samples.reserve(m_samples.size() + 2 * static_cast<size_t>(frames));
    if (format.sampleFormat() == QAudioFormat::Float) {
        const float* data = buffer.constData<float>();
        for (qsizetype i = 0; i < frames; ++i) {
            // Samples are interleaved, so frame i starts at i * channels. With six channels, frame
            // 2 starts at 12, and only samples 12 and 13 are used.
            const float left = data[i * channels];
            m_samples.push_back(left);
            m_samples.push_back(channels > 1 ? data[i * channels + 1] : left);
        }
        return;
    }
    // A back end that ignored the requested format: read each sample as it is.
    const char* bytes = buffer.constData<char>();
    // Here the offset counts bytes: in 16-bit stereo the right sample of frame 3 lies at (3 * 2 +
    // 1) * 2 = 14. normalizedSampleValue() turns it into a float.
    const int size = format.bytesPerSample();
    for (qsizetype i = 0; i < frames; ++i) {
        const float left = format.normalizedSampleValue(bytes + (i * channels) * size);
        m_samples.push_back(left);
        m_samples.push_back(channels > 1 ? format.normalizedSampleValue(bytes + (i * channels + 1) * size) : left);
    }
}

void ClipDecoder::onFinished()
{
    // An end without a single sample counts as a failure; the empty string means success.
    finish(m_samples.empty() ? QStringLiteral("no audio in %1").arg(QFileInfo(m_path).fileName()) : QString());
}

void ClipDecoder::onError(QAudioDecoder::Error)
{
    // The fallback text matters, because an empty error would make finish() record a success.
    finish(m_decoder->errorString().isEmpty() ? QStringLiteral("decoding failed") : m_decoder->errorString());
}

void ClipDecoder::finish(const QString& error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_error = error;
    if (!error.isEmpty()) {
        // A failed clip keeps no partial audio, so frames() is 0 after an error.
        m_samples.clear();
        m_samples.shrink_to_fit();
        qWarning() << "[Panelkit] cannot decode" << m_path << ":" << error;
    }
    // Emitted last, so a receiver can already read succeeded(), errorText() and samples().
    emit done();
}

}  // namespace Panelkit
