#pragma once

#include "AudioHal.h"

#include <QList>
#include <QString>

// Reads what the mixer control needs to know about the audio devices: which
// one is the interface and its model label, channel counts, the virtual
// driver's devices by UID, rates, buffer sizes and latency. It holds no state
// and searches afresh on every call, so a device that came or went is seen at
// once. Every function may be called from any thread (the device-list
// listener runs the search on the audio layer's notification thread).
class AudioDeviceQuery
{
public:
    explicit AudioDeviceQuery(ahal::AudioHal& hal);

    ahal::AudioHal& hal() const { return m_hal; }

    // A string property ('lnam', 'lmak', 'uid ') as text of at most 511 UTF-8
    // bytes; empty when the read fails.
    QString objectString(ahal::ObjectId object, uint32_t selector) const;
    // The USB ids of the device registered under this name; both 0 and false
    // when none is found.
    bool readUsbIds(const QString& name, int& vendorId, int& productId) const;
    // The first device in system order that has a model label; 0 / empty when none.
    ahal::ObjectId findConnectedDevice() const;
    QString findConnectedDeviceLabel() const;
    // Sum of the channels of the device's streams in that scope; 0 on any
    // error or for device 0.
    int countStreamChannels(ahal::ObjectId device, ahal::Scope scope) const;
    // Logs the stream layout of one scope ("[StreamCfg] ...").
    void logStreamConfig(ahal::ObjectId device, ahal::Scope scope, const char* scopeName) const;
    // The device with this UID, 0 when there is none.
    ahal::ObjectId deviceForUid(const QString& uid) const;
    // The device's UID; empty for device 0 or on error.
    QString deviceUid(ahal::ObjectId device) const;
    // The nominal rate; false (and out untouched) when the read fails.
    bool readNominalRate(ahal::ObjectId device, double& out) const;
    // The nominal rate, 0 on error or when not positive.
    double nominalSampleRate(ahal::ObjectId device) const;
    // The minimum of each available rate range, in the device's order.
    QList<double> availableSampleRates(ahal::ObjectId device) const;
    // The global buffer frame size, 0 when the read fails.
    uint32_t bufferFrameSize(ahal::ObjectId device) const;
    // Device latency + safety offset + first stream's latency + buffer
    // frames of that scope, in milliseconds at the nominal rate (48000 when
    // unreadable); 0 for device 0.
    float deviceLatencyMs(ahal::ObjectId device, ahal::Scope scope) const;

private:
    ahal::ObjectId findLabelled(QString* label) const;

    ahal::AudioHal& m_hal;
};
