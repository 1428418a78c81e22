/*
 * Turns register reads and writes into device frames by handing them to Portwire::DeviceFrame,
 * after changing signed values to 16-bit words and refusing empty or unequal lists. Building a
 * frame sends nothing; emitHidSend() raises a signal that carries one to whoever is connected. The
 * two value tables play no part in building frames.
 */
#include "ControlMessages.h"

#include "portwire/DeviceFrame.h"

#include <QDebug>
#include <QMutexLocker>

using Portwire::DeviceFrame;

namespace {

// The cast keeps the bit pattern, so -1 goes out as 0xFFFF and the device can read the word back
// as signed.
QList<quint16> words(const QList<qint16>& values)
{
    QList<quint16> out;
    out.reserve(values.size());
    for (qint16 v : values)
        out.append(static_cast<quint16>(v));
    return out;
}

} // namespace

ControlMessages& ControlMessages::getInstance()
{
    // Built on the first call; C++ makes that first call thread-safe.
    static ControlMessages instance;
    return instance;
}

quint16 ControlMessages::checksum(const uchar* frame, int len)
{
    if (!frame || len <= 0)
        return 0;
    return DeviceFrame::checksum(frame + 1, len - 1);
}

QByteArray ControlMessages::buildRandomRead(quint16 address) const
{
    return DeviceFrame::randomRead({address});
}

QByteArray ControlMessages::buildRandomRead(const QList<quint16>& addresses) const
{
    if (addresses.isEmpty())
        return {};
    return DeviceFrame::randomRead(addresses);
}

QByteArray ControlMessages::buildContinuousRead(quint16 start, qint16 count) const
{
    return DeviceFrame::continuousRead(start, static_cast<quint16>(count));
}

QByteArray ControlMessages::sendRandomMessage(quint16 address, qint16 value) const
{
    return DeviceFrame::randomWrite({{address, static_cast<quint16>(value)}});
}

QByteArray ControlMessages::sendRandomMessage(const QList<quint16>& addresses, const QList<qint16>& values) const
{
    if (addresses.size() != values.size()) {
        qWarning() << "[ControlMessages] refused a write of" << addresses.size() << "addresses and"
                   << values.size() << "values";
        return {};
    }
    QList<Portwire::RegisterWord> pairs;
    for (int i = 0; i < addresses.size(); ++i)
        pairs.append({addresses.at(i), static_cast<quint16>(values.at(i))});
    return DeviceFrame::randomWrite(pairs);
}

QByteArray ControlMessages::buildContinuousWrite(quint16 start, qint16 count, const QList<qint16>& values) const
{
    if (values.isEmpty())
        return {};
    QByteArray frame = DeviceFrame::continuousWrite(start, words(values));
    // An empty frame must leave here, before bytes are patched by index.
    if (frame.isEmpty() || static_cast<qint16>(values.size()) == count)
        return frame;
    // The codec derives the count from the list; this request carries the
    // caller's count, so that word and the checksum are put right.
    frame[8] = static_cast<char>(static_cast<quint16>(count) & 0xFF);
    // The count goes low byte first: 300 (0x012C) puts 0x2C in byte 8 and 0x01 in byte 9.
    frame[9] = static_cast<char>(static_cast<quint16>(count) >> 8);
    // Byte 2 is used as the index of the frame's last checksum byte. With 12 there, bytes 1 to 10
    // are summed and the result goes into bytes 11 and 12, low byte first. The count must already
    // be in place, since it is part of the sum.
    const int length = static_cast<quint8>(frame.at(2));
    const quint16 sum = checksum(reinterpret_cast<const uchar*>(frame.constData()), length - 1);
    frame[length - 1] = static_cast<char>(sum & 0xFF);
    frame[length] = static_cast<char>(sum >> 8);
    return frame;
}

void ControlMessages::setValue(quint16 address, const QVariant& value)
{
    QMutexLocker lock(&m_valueLock);
    m_registerValues.insert(address, value);
}

void ControlMessages::setValue(const QString& key, const QVariant& value)
{
    QMutexLocker lock(&m_valueLock);
    m_namedValues.insert(key, value);
}

QVariant ControlMessages::value(quint16 address) const
{
    QMutexLocker lock(&m_valueLock);
    // An address that was never set gives an invalid QVariant and adds no entry.
    return m_registerValues.value(address);
}

QVariant ControlMessages::value(const QString& key) const
{
    QMutexLocker lock(&m_valueLock);
    return m_namedValues.value(key);
}

void ControlMessages::emitHidSend(const QByteArray& frame)
{
    emit sig_hid_send(frame);
}
