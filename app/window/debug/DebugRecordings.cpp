#include "DebugRecordings.h"

#include "MacAudioRecorder.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QStandardPaths>

namespace {

struct OutputInfo {
    DebugRecordings::Output output;
    const char* prefix;
    const char* logLine;
};

constexpr OutputInfo kOutputs[] = {
    {DebugRecordings::Headphone, "/hp_out_", "[DebugRecord] 开始录制耳机输出:"},
    {DebugRecordings::Otg, "/otg_out_", "[DebugRecord] 开始录制 OTG 输出:"},
    {DebugRecordings::Stream, "/stream_out_", "[DebugRecord] 开始录制 Stream Out:"},
    {DebugRecordings::Chat, "/chat_out_", "[DebugRecord] 开始录制 Chat Out:"},
};

} // namespace

DebugRecordings::DebugRecordings(MacAudioRecorder& recorder, std::function<double()> rate)
    : m_recorder(recorder)
    , m_rate(std::move(rate))
{
}

QString DebugRecordings::folder()
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                   + QStringLiteral("/ToneBench_DebugRecordings");
    // Whether it could be made shows when a file is opened in it.
    QDir().mkpath(m_folder);
    return m_folder;
}

QString DebugRecordings::start(Output output)
{
    for (const OutputInfo& info : kOutputs) {
        if (info.output != output)
            continue;
        const QString path = folder() + QString::fromLatin1(info.prefix)
                             + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"))
                             + QStringLiteral(".wav");
        // A slot that already records refuses and keeps its file; nothing to
        // tell the user about. Any other refusal is a file that could not be
        // made, and nothing records.
        if (!m_recorder.startRecording(output, true, path.toUtf8().toStdString(), m_rate ? m_rate() : 48000.0)
            && !m_recorder.isRecording(output)) {
            qWarning().noquote() << QStringLiteral("[DebugRecord] 录制失败，无法写入:") << path;
            return QString();
        }
        qDebug().noquote() << QString::fromUtf8(info.logLine) << path;
        return path;
    }
    return QString();
}

void DebugRecordings::stopAll()
{
    for (const OutputInfo& info : kOutputs) {
        if (m_recorder.isRecording(info.output))
            m_recorder.stopRecording(info.output);
    }
    qDebug().noquote() << QStringLiteral("[DebugRecord] 停止录制输出");
}
