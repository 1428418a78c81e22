#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// The plug-in key and, beside it, the messages of the plug-in host process.
//
// A plug-in key is the trimmed path (native separators turned into "/"), a "|"
// and the trimmed name; it names a plug-in in the configuration, the catalogue,
// the chains and the presets. Keys are split at the FIRST "|", so a name may
// hold "|" but a path may not.
class VstProtocol
{
public:
    VstProtocol() = delete;

    // --- plug-in key -----------------------------------------------------
    // The path alone when the name is blank; an empty key when the path is blank.
    static QString plugbayPluginKey(const QString& filePath, const QString& name);
    static QString plugbayPluginFilePath(const QString& key);
    static QString plugbayPluginName(const QString& key);

    // ---- Host process protocol -------------------------------------------------

    enum CommandType : quint32 {
        Noop = 1,
        Shutdown = 2,
        SetParentWindow = 3,
        Ready = 4,
        ActiveVstList = 5,
        Reserved6 = 6,
        Reserved7 = 7,
        Reserved8 = 8,
        CloseEditor = 9,
        SetAudioDevices = 10,
        ResetToCleanState = 11,
        StartRecording = 12,
        StopRecording = 13,
        StartPlayback = 14,
        StopPlayback = 15,
        PluginUnloaded = 16,
        VstStateAck = 17,
        PluginError = 18,
        EditorSizeChanged = 19,
        PluginCrashed = 20,
        Heartbeat = 21,
        HeartbeatResponse = 22,
        RecordingStateChanged = 23,
        PlaybackStateChanged = 24,
        WaveformDataChanged = 25,
        RecordDurationChanged = 26,
        PlayDurationChanged = 27,
        RecordProgressChanged = 28,
        PlayProgressChanged = 29,
        ReloadScanList = 30
    };

    // Every stream of the protocol uses this version (QDataStream::Qt_6_0).
    static constexpr int StreamVersion = 20;

    // Frames come from another process: a length above this is a broken stream,
    // never a reason to buffer gigabytes.
    static constexpr quint32 MaxFrameLength = 16u * 1024u * 1024u;

    // "Plugbay_<client pid>_<ms since epoch>"
    static QString serverName(qint64 clientPid, qint64 msSinceEpoch);
    static constexpr const char* ServiceNamePattern = "PlugbayService_%1";
    static constexpr const char* AudioNamePattern = "PlugbayAudio_%1";

    // Is the type one the client holds back until the host has sent Ready?
    static bool isHeldUntilReady(quint32 type);

    struct Message {
        CommandType type = CommandType(0);
        quint64 requestId = 0;
        QByteArray data; // null when the message has no payload

        QByteArray serialize() const;
        static Message deserialize(const QByteArray& bytes);
    };

    struct VstPluginInfo {
        qint64 hostId = 0;
        QString hostText;
        QString pluginKey;
        qint32 hostNumber = 0;
        qint32 state = 0;
        bool hostFlag = false;
        qint32 width = 0;
        qint32 height = 0;

        QByteArray serialize() const;
        static VstPluginInfo deserialize(const QByteArray& bytes);
    };

    struct CrashReport {
        QString plugin;
        QString errorMessage;
        QString hostText;
        qint64 hostNumber = 0;

        QByteArray serialize() const;
        static CrashReport deserialize(const QByteArray& bytes);
    };

    struct ParentWindowInfo {
        qint64 windowId = 0;
        QString pluginKey;

        QByteArray serialize() const;
        static ParentWindowInfo deserialize(const QByteArray& bytes);
    };

    struct AudioDeviceConfig {
        QString inputDevice;
        QString outputDevice;
        qint32 channelStyle = 0;
        qint32 sampleRate = 48000;
        qint32 bufferSize = 480;
        QString channelName;
        QString deviceType;

        QByteArray serialize() const;
        static AudioDeviceConfig deserialize(const QByteArray& bytes);
    };

    // ---- Framing -----------------------------------------------------------------

    // A frame: the message size as a big-endian quint32, then the message.
    static QByteArray encodeFrame(const Message& message);

    enum class FrameStatus {
        Complete,  // *message holds the next message; its frame was removed from the buffer
        NeedMore,  // a partial frame; *needed is the size of the whole frame
        Broken     // the length is above MaxFrameLength; the stream cannot be trusted any more
    };

    // Takes the first complete frame off the front of buffer.
    static FrameStatus takeFrame(QByteArray& buffer, Message* message, quint64* needed = nullptr);

    // ---- Payloads ------------------------------------------------------------------
    // Readers return false for a payload whose counts do not fit its data; nothing
    // is reserved before a count has been checked against the bytes left.

    static QByteArray activeVstListPayload(quint64 sequence, const QHash<QString, int>& list);
    static bool readActiveVstList(const QByteArray& data, quint64* sequence, QHash<QString, int>* list);

    static QByteArray pluginErrorPayload(const VstPluginInfo& info, const QString& error);
    static bool readPluginError(const QByteArray& data, VstPluginInfo* info, QString* error);

    static QByteArray waveformPayload(const QList<double>& points);
    static bool readWaveform(const QByteArray& data, QList<double>* points);

    static QByteArray boolPayload(bool value);
    static QByteArray int32Payload(qint32 value);
    static QByteArray doublePayload(double value);
    static bool readBool(const QByteArray& data);
    static qint32 readInt32(const QByteArray& data);
    static double readDouble(const QByteArray& data);
};
