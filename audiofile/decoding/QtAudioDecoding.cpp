#include "QtAudioDecoding.h"

#include "AudioFileDecoder.h"
#include "DecodingLink.h"
#include "DetachedWork.h"
#include "GstSetup.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioFormat>
#include <QEventLoop>
#include <QUrl>

#include <atomic>
#include <mutex>

struct QtAudioDecoding::Shared
{
    explicit Shared(AudioDecoding* owner)
        : link(owner)
    {
    }

    DecodingLink link;
    std::atomic<qint64> durationMs{-1};
    // The event loop of the decoder's thread while it runs, to which stop()
    // is brought; or that the decoding is stopped, before it runs.
    std::mutex mutex;
    QEventLoop* loop = nullptr;
    bool stopped = false;
};

void QtAudioDecoding::decode(const std::shared_ptr<Shared>& shared, const QString& path)
{
    QEventLoop loop;
    QAudioDecoder decoder;
    QAudioFormat format;
    format.setSampleRate(AudioHandover::Rate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    decoder.setAudioFormat(format);
    decoder.setSource(QUrl::fromLocalFile(path));
    DecodingLink& link = shared->link;
    QObject::connect(&decoder, &QAudioDecoder::durationChanged, &loop, [&shared](qint64 ms) {
        shared->durationMs = ms;
        shared->link.relay.post<AudioDecoding>([](AudioDecoding* owner) { emit owner->durationChanged(); });
    });
    std::vector<float> piece;
    std::vector<float> converted;
    QObject::connect(&decoder, &QAudioDecoder::bufferReady, &loop, [&] {
        const QAudioBuffer buffer = decoder.read();
        if (!buffer.isValid())
            return;
        const QAudioFormat got = buffer.format();
        const int64_t count = buffer.sampleCount();
        if (got.sampleFormat() == QAudioFormat::Float) {
            AudioFileDecoder::appendStereo(piece, buffer.constData<float>(), count, got.channelCount());
        } else {
            // A back end that ignored the requested format: each sample
            // normalised.
            converted.resize(size_t(std::max<int64_t>(count, 0)));
            const char* data = buffer.constData<char>();
            const int bytes = got.bytesPerSample();
            for (int64_t i = 0; i < count; ++i)
                converted[size_t(i)] = got.normalizedSampleValue(data + i * bytes);
            AudioFileDecoder::appendStereo(piece, converted.data(), count, got.channelCount());
        }
        link.hand(piece.data(), piece.size());
        piece.clear();
    });
    QObject::connect(&decoder, &QAudioDecoder::finished, &loop, [&] {
        link.end();
        loop.quit();
    });
    QObject::connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), &loop,
                     [&](QAudioDecoder::Error error) {
                         const QString text = decoder.errorString().isEmpty() ? QStringLiteral("decoding failed")
                                                                              : decoder.errorString();
                         link.missingDecoder = error == QAudioDecoder::FormatError
                                               && text.contains(QLatin1String("missing a plug-in"));
                         link.fail(text);
                         loop.quit();
                     });
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->stopped)
            return;
        shared->loop = &loop;
    }
    decoder.start();
    loop.exec();
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->loop = nullptr;
    }
    // Stopped, the decoder tells a length of none; the length it told
    // stands.
    QObject::disconnect(&decoder, nullptr, &loop, nullptr);
    // Here, and not on the owner's thread: it waits for the streaming
    // threads, however long a read holds one.
    decoder.stop();
}

QtAudioDecoding::QtAudioDecoding(const QString& path, QObject* parent)
    : AudioDecoding(parent)
    , m_path(path)
    , m_shared(std::make_shared<Shared>(this))
{
}

QtAudioDecoding::~QtAudioDecoding()
{
    stop();
}

void QtAudioDecoding::start()
{
    if (m_started)
        return;
    m_started = true;
    GstSetup::ensure();
    // QtMultimedia sets itself up with its first decoder, devices' monitors
    // among it, whose thread it stays bound to: the owner's thread, as
    // before the decoders had threads of their own, rather than the first
    // decoder's, which ends.
    static const bool setUp = [] {
        QAudioDecoder first;
        return first.isSupported();
    }();
    Q_UNUSED(setUp);
    m_shared->link.audio.reserve();
    DetachedWork::start([shared = m_shared, path = m_path] { decode(shared, path); });
}

void QtAudioDecoding::takeAudio(std::vector<float>& audio)
{
    m_shared->link.audio.take(audio);
}

qint64 QtAudioDecoding::durationMs() const
{
    return m_shared->durationMs.load();
}

bool QtAudioDecoding::missingDecoder() const
{
    return m_shared->link.missingDecoder.load();
}

void QtAudioDecoding::stop()
{
    // A decoder's thread waiting to hand audio over goes on, and brings
    // nothing over.
    m_shared->link.stop();
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->stopped = true;
    if (m_shared->loop)
        QMetaObject::invokeMethod(m_shared->loop, &QEventLoop::quit, Qt::QueuedConnection);
}
