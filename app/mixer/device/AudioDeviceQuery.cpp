/*
 * Wraps the audio layer's status-returning reads into calls that hand back a plain value, with
 * zero, an empty string or an empty list standing for failure. The search for the interface walks
 * the device list, reads name, maker and USB ids of each entry, and stops at the first one
 * DeviceModelLabel recognises. Channel counts, rates, buffer sizes and latency are then read for a
 * device id the caller passes in. Nothing is cached, so two calls in a row can give different
 * answers.
 */
#include "AudioDeviceQuery.h"

#include "DeviceModelLabel.h"

#include <QStringList>

#include <vector>

namespace {

// The system hands strings over through a 512-byte buffer: longer texts are
// cut at a character boundary.
QString cutToBuffer(const std::string& text)
{
    constexpr size_t kMaxBytes = 511;
    if (text.size() <= kMaxBytes)
        return QString::fromStdString(text);
    // Steps back while the first byte to be dropped is a UTF-8 continuation byte, so no character
    // is split. If a two-byte character occupies bytes 510 and 511, end moves from 511 to 510 and
    // the whole character goes.
    size_t end = kMaxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(text.data(), qsizetype(end));
}

} // namespace

AudioDeviceQuery::AudioDeviceQuery(ahal::AudioHal& hal)
    : m_hal(hal)
{
}

QString AudioDeviceQuery::objectString(ahal::ObjectId object, uint32_t selector) const
{
    std::string text;
    // A selector that matches none of the branches keeps this error status, so the caller gets an
    // empty string.
    ahal::Status status = ahal::kUnknownProperty;
    if (selector == ahal::selector::kName)
        status = m_hal.objectName(object, text);
    else if (selector == ahal::selector::kManufacturer)
        status = m_hal.manufacturer(object, text);
    else if (selector == ahal::selector::kDeviceUid)
        status = m_hal.deviceUid(object, text);
    if (status != ahal::kNoError)
        return QString();
    return cutToBuffer(text);
}

bool AudioDeviceQuery::readUsbIds(const QString& name, int& vendorId, int& productId) const
{
    vendorId = 0;
    productId = 0;
    // The lookup writes into locals, so whatever it leaves there on failure never reaches the
    // caller, who sees 0 and 0.
    int vid = 0, pid = 0;
    if (!m_hal.usbIdsForDeviceName(name.toStdString(), vid, pid))
        return false;
    vendorId = vid;
    productId = pid;
    // A lookup that succeeds but yields two zeros is reported as not found.
    return vid != 0 || pid != 0;
}

ahal::ObjectId AudioDeviceQuery::findLabelled(QString* label) const
{
    std::vector<ahal::ObjectId> devices;
    if (m_hal.devices(devices) != ahal::kNoError)
        return 0;
    for (ahal::ObjectId device : devices) {
        const QString name = objectString(device, ahal::selector::kName);
        const QString maker = objectString(device, ahal::selector::kManufacturer);
        int vendorId = 0, productId = 0;
        // The result is ignored on purpose of the search: without USB ids both values stay 0, and
        // the model can still be told from name and maker.
        readUsbIds(name, vendorId, productId);
        const QString model = DeviceModelLabel::modelName(name, maker, vendorId, productId);
        if (!model.isEmpty()) {
            if (label)
                *label = model;
            return device;
        }
    }
    return 0;
}

ahal::ObjectId AudioDeviceQuery::findConnectedDevice() const
{
    return findLabelled(nullptr);
}

QString AudioDeviceQuery::findConnectedDeviceLabel() const
{
    QString label;
    findLabelled(&label);
    return label;
}

int AudioDeviceQuery::countStreamChannels(ahal::ObjectId device, ahal::Scope scope) const
{
    if (device == 0)
        return 0;
    std::vector<uint32_t> buffers;
    if (m_hal.streamConfiguration(device, scope, buffers) != ahal::kNoError)
        return 0;
    // A device with two stereo buffers, for example, reports {2, 2} and counts as 4 channels.
    int total = 0;
    for (uint32_t channels : buffers)
        total += int(channels);
    return total;
}

void AudioDeviceQuery::logStreamConfig(ahal::ObjectId device, ahal::Scope scope, const char* scopeName) const
{
    if (device == 0) {
        qInfo("[StreamCfg] %s: dev=unknown", scopeName);
        return;
    }
    std::vector<uint32_t> buffers;
    if (m_hal.streamConfiguration(device, scope, buffers) != ahal::kNoError) {
        qInfo("[StreamCfg] %s: GetPropertyData failed", scopeName);
        return;
    }
    QString pieces;
    int total = 0;
    for (size_t i = 0; i < buffers.size(); ++i) {
        pieces += QStringLiteral("[buf%1: %2ch] ").arg(i).arg(buffers[i]);
        total += int(buffers[i]);
    }
    qInfo("[StreamCfg] %s: nBuffers=%u totalChannels=%d %s", scopeName, unsigned(buffers.size()), total,
          qUtf8Printable(pieces));
}

ahal::ObjectId AudioDeviceQuery::deviceForUid(const QString& uid) const
{
    const ahal::PropertyAddress translate{ahal::selector::kTranslateUidToDevice, ahal::Scope::Global,
                                          ahal::kElementMain};
    // Translation is asked for only when the system object offers that property; otherwise the UID
    // counts as unknown.
    if (!m_hal.hasProperty(ahal::kSystemObject, translate))
        return 0;
    return m_hal.translateUidToDevice(uid.toStdString());
}

QString AudioDeviceQuery::deviceUid(ahal::ObjectId device) const
{
    if (device == 0)
        return QString();
    return objectString(device, ahal::selector::kDeviceUid);
}

bool AudioDeviceQuery::readNominalRate(ahal::ObjectId device, double& out) const
{
    // The local keeps out untouched on failure, which lets DeviceInfoMap::build preload a default.
    // A rate of zero or below is still passed on with true; nominalSampleRate is the one that
    // filters it.
    double rate = 0;
    if (m_hal.nominalSampleRate(device, rate) != ahal::kNoError)
        return false;
    out = rate;
    return true;
}

double AudioDeviceQuery::nominalSampleRate(ahal::ObjectId device) const
{
    double rate = 0;
    if (!readNominalRate(device, rate) || rate <= 0)
        return 0;
    return rate;
}

QList<double> AudioDeviceQuery::availableSampleRates(ahal::ObjectId device) const
{
    std::vector<ahal::ValueRange> ranges;
    QList<double> rates;
    if (m_hal.availableNominalSampleRates(device, ranges) != ahal::kNoError)
        return rates;
    // Only the lower end is taken: a range from 44100 to 96000 adds 44100 alone, while a discrete
    // rate has equal ends and loses nothing.
    for (const ahal::ValueRange& range : ranges)
        rates.append(range.minimum);
    return rates;
}

uint32_t AudioDeviceQuery::bufferFrameSize(ahal::ObjectId device) const
{
    uint32_t frames = 0;
    if (m_hal.bufferFrameSize(device, ahal::Scope::Global, frames) != ahal::kNoError)
        return 0;
    return frames;
}

float AudioDeviceQuery::deviceLatencyMs(ahal::ObjectId device, ahal::Scope scope) const
{
    if (device == 0)
        return 0.0f;
    // The fallback keeps the division below valid when the rate cannot be read.
    double rate = nominalSampleRate(device);
    if (rate <= 0)
        rate = 48000;
    // Each part that cannot be read counts as 0 frames, so one failed read lowers the result
    // instead of voiding it. The buffer size is read in the requested scope here, whereas
    // bufferFrameSize always asks for the global one.
    uint32_t latency = 0, safety = 0, frames = 0;
    if (m_hal.latency(device, scope, latency) != ahal::kNoError)
        latency = 0;
    if (m_hal.safetyOffset(device, scope, safety) != ahal::kNoError)
        safety = 0;
    if (m_hal.bufferFrameSize(device, scope, frames) != ahal::kNoError)
        frames = 0;
    uint32_t streamLatency = 0;
    std::vector<ahal::ObjectId> streams;
    if (m_hal.streams(device, scope, streams) == ahal::kNoError && !streams.empty()) {
        if (m_hal.streamLatency(streams.front(), streamLatency) != ahal::kNoError)
            streamLatency = 0;
    }
    // All four parts are frame counts. Latency 32, safety offset 32, stream latency 0 and a
    // 512-frame buffer make 576 frames, which is 12 ms at 48000.
    const double total = double(latency) + double(safety) + double(streamLatency) + double(frames);
    return float(total / rate * 1000.0);
}
