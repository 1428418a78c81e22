// The frames of the out-of-process plug-in host as the client reads them off
// its socket: the length-prefixed framing, split wherever the reads split it,
// and every payload reader of the protocol on each message that arrives.
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "VstProtocol.h"

namespace {

void readPayloads(const VstProtocol::Message& message)
{
    const QByteArray& data = message.data;
    VstProtocol::isHeldUntilReady(quint32(message.type));
    VstProtocol::VstPluginInfo::deserialize(data);
    VstProtocol::CrashReport::deserialize(data);
    VstProtocol::ParentWindowInfo::deserialize(data);
    VstProtocol::AudioDeviceConfig::deserialize(data);
    quint64 sequence = 0;
    QHash<QString, int> list;
    VstProtocol::readActiveVstList(data, &sequence, &list);
    VstProtocol::VstPluginInfo info;
    QString error;
    VstProtocol::readPluginError(data, &info, &error);
    QList<double> points;
    if (VstProtocol::readWaveform(data, &points))
        TB_FUZZ_CHECK(points.size() <= data.size() / qsizetype(sizeof(double)));
    VstProtocol::readBool(data);
    VstProtocol::readInt32(data);
    VstProtocol::readDouble(data);
    VstProtocol::plugbayPluginFilePath(info.pluginKey);
    VstProtocol::plugbayPluginName(info.pluginKey);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tbfuzz::init(tbfuzz::App::Core);
    if (size == 0)
        return 0;
    // The first byte sets how many bytes each read of the socket brings (1 to 256).
    const qsizetype step = qsizetype(data[0]) + 1;
    const QByteArray stream = tbfuzz::bytes(data + 1, size - 1);

    QByteArray buffer;
    for (qsizetype at = 0; at < stream.size(); at += step) {
        buffer.append(stream.mid(at, step));
        for (;;) {
            VstProtocol::Message message;
            quint64 needed = 0;
            const qsizetype before = buffer.size();
            const VstProtocol::FrameStatus status = VstProtocol::takeFrame(buffer, &message, &needed);
            if (status == VstProtocol::FrameStatus::Broken)
                return 0; // the client drops the connection
            if (status == VstProtocol::FrameStatus::NeedMore) {
                TB_FUZZ_CHECK(needed > quint64(before) && needed <= VstProtocol::MaxFrameLength + 4u);
                break;
            }
            TB_FUZZ_CHECK(buffer.size() < before);
            readPayloads(message);
        }
    }
    return 0;
}
