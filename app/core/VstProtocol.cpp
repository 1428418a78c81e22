/*
 * Builds and splits plug-in keys, and turns the messages of the host process into length-prefixed
 * frames and back. To send, a payload is packed, placed in a Message and given to encodeFrame; to
 * receive, takeFrame cuts messages off the front of a byte buffer, and the reader that matches the
 * message type decodes the data. Nothing on the wire names a field, so each writer and its reader
 * must keep the same order and the same types. No state is kept between calls.
 */
#include "VstProtocol.h"

#include <QDataStream>
#include <QDir>
#include <QIODevice>

namespace {
QString normalisedPath(const QString& path)
{
    return QDir::fromNativeSeparators(path.trimmed());
}
} // namespace

QString VstProtocol::plugbayPluginKey(const QString& filePath, const QString& name)
{
    const QString p = normalisedPath(filePath);
    const QString n = name.trimmed();
    if (p.isEmpty())
        return QString();
    // No "|" is added here, so splitting this key gives the whole text as path and an empty name.
    if (n.isEmpty())
        return p;
    return p + QLatin1Char('|') + n;
}

QString VstProtocol::plugbayPluginFilePath(const QString& key)
{
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    return normalisedPath(bar < 0 ? key : key.left(bar));
}

QString VstProtocol::plugbayPluginName(const QString& key)
{
    // The first bar ends the path: "/a/b.vst3|X|Y" gives the path "/a/b.vst3" and the name "X|Y".
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return QString();
    return key.mid(bar + 1).trimmed();
}

// ---- Host process protocol -------------------------------------------------

namespace {

QDataStream& versioned(QDataStream& s)
{
    s.setVersion(VstProtocol::StreamVersion);
    return s;
}

// The smallest wire size of one entry, used to check a count against the
// bytes that are really there before anything is reserved.
constexpr qint64 MinHashEntryBytes = 4 + 4; // empty QString count + qint32
// A QDataStream writes doubles in 8 bytes unless its floating-point precision is changed, which no
// stream here does.
constexpr qint64 DoubleBytes = 8;

// One payload: the values in order, in the protocol's stream version.
template <typename... T>
QByteArray pack(const T&... values)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    (versioned(s) << ... << values);
    return out;
}

// A payload of one value; what does not read gives the value's zero.
template <typename T>
T unpack(const QByteArray& data)
{
    QDataStream s(data);
    T v {};
    versioned(s) >> v;
    return v;
}

// Bytes the stream has not yet consumed; the readers hold a received count against this.
qint64 remaining(const QDataStream& s)
{
    const QIODevice* d = s.device();
    return d ? d->bytesAvailable() : 0;
}

} // namespace

QString VstProtocol::serverName(qint64 clientPid, qint64 msSinceEpoch)
{
    return QStringLiteral("Plugbay_%1_%2").arg(clientPid).arg(msSinceEpoch);
}

// Takes the raw number, so a value outside CommandType is accepted and gives false, as do types
// like Shutdown and SetAudioDevices.
bool VstProtocol::isHeldUntilReady(quint32 type)
{
    switch (type) {
    case ActiveVstList:
    case Reserved6:
    case Reserved7:
    case Reserved8:
    case CloseEditor:
    case StartRecording:
    case StopRecording:
    case StartPlayback:
    case StopPlayback:
    case ReloadScanList:
        return true;
    default:
        return false;
    }
}

QByteArray VstProtocol::Message::serialize() const
{
    // On the wire: 4 bytes of type, 8 of request id, then the data behind its own 4-byte length,
    // so 16 bytes when there is no payload.
    return pack(quint32(type), requestId, data);
}

// Reports no error: fields missing from a short body come out as zero or empty, and an unknown
// type number is kept as it is.
VstProtocol::Message VstProtocol::Message::deserialize(const QByteArray& bytes)
{
    Message m;
    QDataStream s(bytes);
    quint32 type = 0;
    versioned(s) >> type >> m.requestId >> m.data;
    m.type = CommandType(type);
    return m;
}

QByteArray VstProtocol::VstPluginInfo::serialize() const
{
    return pack(hostId, hostText, pluginKey, hostNumber, state, hostFlag, width, height);
}

VstProtocol::VstPluginInfo VstProtocol::VstPluginInfo::deserialize(const QByteArray& bytes)
{
    VstPluginInfo i;
    QDataStream s(bytes);
    versioned(s) >> i.hostId >> i.hostText >> i.pluginKey >> i.hostNumber >> i.state >> i.hostFlag >> i.width
                 >> i.height;
    return i;
}

QByteArray VstProtocol::CrashReport::serialize() const
{
    return pack(plugin, errorMessage, hostText, hostNumber);
}

VstProtocol::CrashReport VstProtocol::CrashReport::deserialize(const QByteArray& bytes)
{
    CrashReport r;
    QDataStream s(bytes);
    versioned(s) >> r.plugin >> r.errorMessage >> r.hostText >> r.hostNumber;
    return r;
}

QByteArray VstProtocol::ParentWindowInfo::serialize() const
{
    return pack(windowId, pluginKey);
}

VstProtocol::ParentWindowInfo VstProtocol::ParentWindowInfo::deserialize(const QByteArray& bytes)
{
    ParentWindowInfo p;
    QDataStream s(bytes);
    versioned(s) >> p.windowId >> p.pluginKey;
    return p;
}

QByteArray VstProtocol::AudioDeviceConfig::serialize() const
{
    return pack(inputDevice, outputDevice, channelStyle, sampleRate, bufferSize, channelName, deviceType);
}

VstProtocol::AudioDeviceConfig VstProtocol::AudioDeviceConfig::deserialize(const QByteArray& bytes)
{
    AudioDeviceConfig c;
    QDataStream s(bytes);
    versioned(s) >> c.inputDevice >> c.outputDevice >> c.channelStyle >> c.sampleRate >> c.bufferSize
                 >> c.channelName >> c.deviceType;
    return c;
}

// ---- Framing -----------------------------------------------------------------

QByteArray VstProtocol::encodeFrame(const Message& message)
{
    const QByteArray body = message.serialize();
    QByteArray frame;
    QDataStream s(&frame, QIODevice::WriteOnly);
    versioned(s) << quint32(body.size());
    // Appended raw, because streaming a QByteArray would put a second length before it. The length
    // counts the body only: a message without payload gives a length of 16 and a frame of 20
    // bytes.
    frame.append(body);
    return frame;
}

// The buffer changes only on Complete, so after NeedMore the caller can append more bytes and call
// again. One call takes one frame, and further complete frames may still be waiting behind it.
VstProtocol::FrameStatus VstProtocol::takeFrame(QByteArray& buffer, Message* message, quint64* needed)
{
    if (buffer.size() < 4) {
        if (needed)
            *needed = 4;
        return FrameStatus::NeedMore;
    }
    quint32 length = 0;
    {
        // Reads a copy of the prefix, so a partial frame keeps its length in the buffer for the
        // next call.
        QDataStream s(buffer.left(4));
        versioned(s) >> length;
    }
    // Tested before the size comparison, so an excessive length is not answered with NeedMore. A
    // length of exactly MaxFrameLength still passes.
    if (length > MaxFrameLength)
        return FrameStatus::Broken;
    // With a length of 16 the total is 20; if only 12 bytes have arrived, *needed becomes 20. The
    // limit above also keeps the int conversions below in range.
    const quint64 total = quint64(length) + 4;
    if (quint64(buffer.size()) < total) {
        if (needed)
            *needed = total;
        return FrameStatus::NeedMore;
    }
    // The body has to be copied out before remove() shifts the buffer.
    const QByteArray body = buffer.mid(4, int(length));
    buffer.remove(0, int(total));
    if (message)
        *message = Message::deserialize(body);
    return FrameStatus::Complete;
}

// ---- Payloads ------------------------------------------------------------------

QByteArray VstProtocol::activeVstListPayload(quint64 sequence, const QHash<QString, int>& list)
{
    return pack(sequence, list);
}

bool VstProtocol::readActiveVstList(const QByteArray& data, quint64* sequence, QHash<QString, int>* list)
{
    // Decodes by hand what QHash's stream operator wrote, a count and then key and value pairs, so
    // that the count can be checked first.
    QDataStream s(data);
    versioned(s);
    quint64 seq = 0;
    quint32 count = 0;
    s >> seq >> count;
    // With 80 bytes left, at most 10 entries of 8 bytes can follow, so a count of 11 is refused
    // before the loop starts.
    if (s.status() != QDataStream::Ok || qint64(count) > remaining(s) / MinHashEntryBytes)
        return false;
    QHash<QString, int> result;
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        qint32 index = 0;
        s >> key >> index;
        if (s.status() != QDataStream::Ok)
            return false;
        // A key that occurs twice keeps its later index.
        result.insert(key, index);
    }
    // Outputs are set only once every entry has been read, so a refused payload leaves the
    // caller's values alone.
    if (sequence)
        *sequence = seq;
    if (list)
        *list = result;
    return true;
}

QByteArray VstProtocol::pluginErrorPayload(const VstPluginInfo& info, const QString& error)
{
    // The info is nested as a byte array with its own length, so the error text is found without
    // knowing the info's fields.
    return pack(info.serialize(), error);
}

bool VstProtocol::readPluginError(const QByteArray& data, VstPluginInfo* info, QString* error)
{
    QDataStream s(data);
    QByteArray nested;
    QString text;
    versioned(s) >> nested >> text;
    // Both outputs are written before the status is returned, so they count only when the result
    // is true.
    if (info)
        *info = VstPluginInfo::deserialize(nested);
    if (error)
        *error = text;
    return s.status() == QDataStream::Ok;
}

QByteArray VstProtocol::waveformPayload(const QList<double>& points)
{
    return pack(points);
}

bool VstProtocol::readWaveform(const QByteArray& data, QList<double>* points)
{
    QDataStream s(data);
    versioned(s);
    quint32 count = 0;
    s >> count;
    // Guards the reserve below: 24 bytes left allow at most 3 points.
    if (s.status() != QDataStream::Ok || qint64(count) > remaining(s) / DoubleBytes)
        return false;
    QList<double> result;
    result.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) {
        double v = 0;
        s >> v;
        result.append(v);
    }
    // One check after the loop is enough, because a QDataStream keeps its first error until it is
    // reset.
    if (s.status() != QDataStream::Ok)
        return false;
    if (points)
        *points = result;
    return true;
}

QByteArray VstProtocol::boolPayload(bool value)
{
    // The argument type sets the wire size: 1 byte here, 4 for qint32 and 8 for double.
    return pack(value);
}

QByteArray VstProtocol::int32Payload(qint32 value)
{
    return pack(value);
}

QByteArray VstProtocol::doublePayload(double value)
{
    return pack(value);
}

bool VstProtocol::readBool(const QByteArray& data)
{
    // Empty data reads as false, and as 0 in the two readers below, just like a value that was
    // really sent.
    return unpack<bool>(data);
}

qint32 VstProtocol::readInt32(const QByteArray& data)
{
    return unpack<qint32>(data);
}

double VstProtocol::readDouble(const QByteArray& data)
{
    return unpack<double>(data);
}

