#include "In1MusicReplacer.h"

#include "FileChooser.h"
#include "In1Voice.h"
#include "SettingsStore.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioFormat>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

constexpr int kRate = 48000;
const char* const kPathKey = "debug/in1MusicPath";
const char* const kReplaceKey = "debug/in1MusicReplace";

} // namespace

In1MusicReplacer::In1MusicReplacer(In1Voice& voice, FileChooser* chooser, QObject* parent)
    : QObject(parent)
    , m_voice(voice)
    , m_chooser(chooser)
{
}

In1MusicReplacer::~In1MusicReplacer()
{
    dropDecoder();
}

QString In1MusicReplacer::musicName() const
{
    return m_path.isEmpty() ? QString() : QFileInfo(m_path).fileName();
}

void In1MusicReplacer::restoreSettings()
{
    QSettings settings = SettingsStore::open();
    m_path = settings.value(kPathKey).toString();
    m_replaceOn = settings.value(kReplaceKey, false).toBool();
    if (!m_path.isEmpty() && QFileInfo::exists(m_path)) {
        if (m_replaceOn)
            decode();
        return;
    }
    m_path.clear();
    m_replaceOn = false;
    saveSettings();
}

void In1MusicReplacer::saveSettings()
{
    QSettings settings = SettingsStore::open();
    settings.setValue(kReplaceKey, m_replaceOn);
    settings.setValue(kPathKey, m_path);
    settings.sync();
}

bool In1MusicReplacer::replace(bool on)
{
    m_replaceOn = on;
    saveSettings();
    if (!on) {
        m_voice.stop();
        emit statusChanged(QStringLiteral("已恢复真实 In1 输入"));
        return false;
    }
    if (m_path.isEmpty()) {
        if (pickFile().isEmpty()) {
            m_replaceOn = false;
            saveSettings();
            emit statusChanged(QStringLiteral("已取消(保持真实 In1 输入)"));
            return false;
        }
        // The decoding the pick started plays the file when it ends.
        return true;
    }
    if (m_decoded) {
        m_voice.startLoop();
        emit statusChanged(QStringLiteral("已用音乐替代 In1: ") + musicName());
    } else {
        decode();
    }
    return true;
}

QString In1MusicReplacer::pickFile()
{
    if (!m_chooser)
        return QString();
    const QString chosen = m_chooser->chooseOpenFile(
        QStringLiteral("选择用于替代 In1 输入的音乐文件"),
        QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
        QStringLiteral("音频文件 (*.mp3 *.wav *.m4a *.aac *.flac *.ogg *.wma *.aiff);;所有文件 (*)"));
    if (chosen.isEmpty())
        return QString();
    dropDecoder();
    // The decoder needs an absolute path.
    m_path = QFileInfo(chosen).absoluteFilePath();
    m_decoded = false;
    m_samples.clear();
    const QString name = musicName();
    emit fileChanged(name);
    emit statusChanged(QStringLiteral("已选择: ") + name);
    saveSettings();
    decode();
    return name;
}

void In1MusicReplacer::dropDecoder()
{
    if (!m_decoder)
        return;
    QAudioDecoder* old = m_decoder;
    m_decoder.clear();
    // Nothing of the replaced file may reach the new one's samples, its
    // buffers already on their way included.
    disconnect(old, nullptr, this, nullptr);
    old->stop();
    old->deleteLater();
}

void In1MusicReplacer::decode()
{
    if (m_decoder || m_path.isEmpty())
        return;
    m_samples.clear();
    auto* decoder = new QAudioDecoder(this);
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    decoder->setAudioFormat(format);
    decoder->setSource(QUrl::fromLocalFile(m_path));
    m_decoder = decoder;
    connect(decoder, &QAudioDecoder::bufferReady, this, [this, decoder] { onBufferReady(decoder); });
    connect(decoder, &QAudioDecoder::finished, this, [this, decoder] { onFinished(decoder); });
    connect(decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this,
            [this, decoder](QAudioDecoder::Error) { onError(decoder); });
    decoder->start();
}

void In1MusicReplacer::appendStereo(QList<float>& out, const float* samples, qsizetype count, int channels)
{
    const qsizetype frames = channels > 0 ? count / channels : 0;
    if (!samples || frames <= 0)
        return;
    const qsizetype start = out.size();
    out.resize(start + frames * 2);
    float* dst = out.data() + start;
    for (qsizetype i = 0; i < frames; ++i) {
        const float left = samples[i * channels];
        dst[i * 2] = left;
        dst[i * 2 + 1] = channels > 1 ? samples[i * channels + 1] : left;
    }
}

void In1MusicReplacer::onBufferReady(QAudioDecoder* decoder)
{
    const QAudioBuffer buffer = decoder->read();
    // A decoder replaced by a newer pick may still hand over a buffer.
    if (decoder != m_decoder || !buffer.isValid())
        return;
    const QAudioFormat format = buffer.format();
    const int channels = format.channelCount();
    const qsizetype count = buffer.sampleCount();
    if (format.sampleFormat() == QAudioFormat::Float) {
        appendStereo(m_samples, buffer.constData<float>(), count, channels);
        return;
    }
    // Not the format asked for: normalise each sample first.
    QList<float> converted(count);
    const char* data = buffer.constData<char>();
    const int bytes = format.bytesPerSample();
    for (qsizetype i = 0; i < count; ++i)
        converted[i] = format.normalizedSampleValue(data + i * bytes);
    appendStereo(m_samples, converted.constData(), count, channels);
}

void In1MusicReplacer::onFinished(QAudioDecoder* decoder)
{
    if (decoder != m_decoder) {
        decoder->deleteLater();
        return;
    }
    m_decoder.clear();
    decoder->deleteLater();
    if (m_samples.isEmpty()) {
        emit statusChanged(QStringLiteral("解码失败: ") + musicName());
        return;
    }
    m_voice.load(m_samples.constData(), unsigned(m_samples.size() / 2), kRate);
    m_samples.clear();
    m_samples.squeeze();
    m_decoded = true;
    if (m_replaceOn) {
        m_voice.startLoop();
        emit statusChanged(QStringLiteral("已用音乐替代 In1: ") + musicName());
    } else {
        emit statusChanged(QStringLiteral("已加载待播放: ") + musicName());
    }
}

void In1MusicReplacer::onError(QAudioDecoder* decoder)
{
    if (decoder != m_decoder) {
        decoder->deleteLater();
        return;
    }
    m_decoder.clear();
    const QString error = decoder->errorString();
    decoder->deleteLater();
    m_samples.clear();
    emit statusChanged(QStringLiteral("解码失败: ") + error);
}
