#include "In1MusicReplacer.h"

#include "AudioFileDecoder.h"
#include "AudioFileOutcomeText.h"
#include "FileChooser.h"
#include "In1Voice.h"
#include "SettingsStore.h"

#include <QDebug>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

namespace {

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

QString In1MusicReplacer::decodingStatus() const
{
    return isDecoding() ? QStringLiteral("正在解码: ") + musicName() : QString();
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
        return m_replaceOn;
    }
    if (m_decoded) {
        m_voice.startLoop();
        emit statusChanged(QStringLiteral("已用音乐替代 In1: ") + musicName());
    } else {
        decode();
    }
    return m_replaceOn;
}

QString In1MusicReplacer::pickFile()
{
    if (!m_chooser || m_choosing)
        return QString();
    // The dialog runs the event loop: the file decoding meanwhile may be
    // refused under it. That refusal waits for the answer, and a new file
    // makes it moot.
    m_choosing = true;
    const QString chosen = m_chooser->chooseOpenFile(
        QStringLiteral("选择用于替代 In1 输入的音乐文件"),
        QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
        QStringLiteral("音频文件 (*.mp3 *.wav *.m4a *.aac *.flac *.ogg *.wma *.aiff);;所有文件 (*)"));
    m_choosing = false;
    const QString refusedMeanwhile = std::exchange(m_refusalWhileChoosing, QString());
    if (chosen.isEmpty()) {
        if (!refusedMeanwhile.isEmpty())
            forgetRefusedFile(refusedMeanwhile);
        return QString();
    }
    dropDecoder();
    // Stored as an absolute path: a later start may run from another folder.
    m_path = QFileInfo(chosen).absoluteFilePath();
    m_decoded = false;
    const QString name = musicName();
    emit fileChanged(name);
    emit statusChanged(QStringLiteral("已选择: ") + name);
    saveSettings();
    decode();
    return name;
}

// A refused file (too long, no audio, given up on ...) would be refused
// again at every start and every switch on, and would keep the switch from
// asking for another: it is not kept. The status line says why it went.
void In1MusicReplacer::forgetRefusedFile(QString why)
{
    m_path.clear();
    m_decoded = false;
    const bool wasOn = std::exchange(m_replaceOn, false);
    saveSettings();
    if (wasOn) {
        m_voice.stop();
        why += QStringLiteral(", 已恢复真实 In1 输入");
    }
    emit fileChanged(QString());
    emit statusChanged(why);
}

void In1MusicReplacer::dropDecoder()
{
    if (!m_decoder)
        return;
    AudioFileDecoder* old = m_decoder;
    m_decoder.clear();
    // Nothing of the replaced file may reach the voice.
    disconnect(old, nullptr, this, nullptr);
    old->deleteLater();
}

void In1MusicReplacer::decode()
{
    if (m_path.isEmpty())
        return;
    // A switch on while the file still decodes: that decoding goes on, and
    // the status line says so again rather than what the switch off said.
    if (m_decoder) {
        emit statusChanged(decodingStatus());
        return;
    }
    auto* decoder = new AudioFileDecoder(m_path, this);
    m_decoder = decoder;
    connect(decoder, &AudioFileDecoder::done, this, [this, decoder] { onDecoded(decoder); });
    decoder->start();
    // A long file takes a while, and one the decoder stalls on a few seconds.
    emit statusChanged(decodingStatus());
}

void In1MusicReplacer::onDecoded(AudioFileDecoder* decoder)
{
    decoder->deleteLater();
    if (decoder != m_decoder)
        return; // replaced by a newer pick
    m_decoder.clear();
    if (!decoder->succeeded()) {
        qWarning() << "[In1Music] cannot decode" << m_path << ":" << decoder->errorText();
        // The developer window speaks Chinese only.
        const QString why = QStringLiteral("解码失败: ")
                            + AudioFileOutcomeText::text(decoder->outcome(), AudioFileOutcomeText::Language::Chinese)
                            + QStringLiteral(": ") + musicName();
        if (m_choosing) {
            m_refusalWhileChoosing = why;
            emit statusChanged(why);
        } else {
            forgetRefusedFile(why);
        }
        return;
    }
    m_voice.load(decoder->takeSamples(), AudioFileDecoder::SampleRate);
    m_decoded = true;
    if (m_replaceOn) {
        m_voice.startLoop();
        emit statusChanged(QStringLiteral("已用音乐替代 In1: ") + musicName());
    } else {
        emit statusChanged(QStringLiteral("已加载待播放: ") + musicName());
    }
}
