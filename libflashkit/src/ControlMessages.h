#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

// Builds the register requests the firmware dialog sends to the interface:
// one 65-byte output report each, in the device-frame layout. Internal to
// libFlashkit (hidden symbol): the settings panel's library has a class of the
// same name that must never be bound instead.
//
// The builders read no member: any thread may call them. A list that does not
// fit one frame gives an empty result and a log line, never a cut request.
class ControlMessages : public QObject
{
    Q_OBJECT
public:
    static ControlMessages& getInstance();

    // Two's complement of the 16-bit sum of bytes 1 .. len-1 (byte 0, the
    // report id, is left out); 0 for a null pointer or len 0.
    static quint16 checksum(const uchar* frame, int len);

    QByteArray buildRandomRead(quint16 address) const;
    QByteArray buildRandomRead(const QList<quint16>& addresses) const;   // empty list: empty result
    QByteArray buildContinuousRead(quint16 start, qint16 count) const;
    QByteArray sendRandomMessage(quint16 address, qint16 value) const;
    // Pairs address i with value i; lists of different lengths are refused.
    QByteArray sendRandomMessage(const QList<quint16>& addresses, const QList<qint16>& values) const;
    // The count word is written as given, whatever the list holds.
    QByteArray buildContinuousWrite(quint16 start, qint16 count, const QList<qint16>& values) const;

    // Small value tables, guarded by one lock (any thread).
    void setValue(quint16 address, const QVariant& value);
    void setValue(const QString& key, const QVariant& value);
    QVariant value(quint16 address) const;
    QVariant value(const QString& key) const;

    void emitHidSend(const QByteArray& frame);

signals:
    void sig_hid_send(QByteArray frame);

private:
    ControlMessages() = default;

    mutable QMutex m_valueLock;
    QMap<quint16, QVariant> m_registerValues;
    QMap<QString, QVariant> m_namedValues;
};
