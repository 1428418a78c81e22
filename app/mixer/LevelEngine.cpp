/*
 * Captures a device's input channels on an audio thread and reports their levels on the main
 * thread. A start builds a capture unit and a session holding its buffers; the input callback
 * renders each cycle into those buffers and runs the session's InputCycle on them, and a timer
 * picks up the published peaks and emits them as rows through the owner. The callback is given
 * only the session, while the main thread keeps everything else in a single EngineState. Starting
 * first stops the previous capture, so at most one is alive.
 */
#include "LevelEngine.h"

#include "AudioChannelManage.h"
#include "AudioHal.h"
#include "CaptureUnit.h"
#include "FlushDenormals.h"
#include "MacAudioRecorder.h"
#include "TapMixer.h"
#include "device/DeviceInfoMap.h"
#include "level/InputCycle.h"
#include "level/LevelRest.h"
#include "level/LevelRows.h"
#include "VstInputInserts.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

namespace {

// Every level emitted, for a look at the meters without a view:
// QT_LOGGING_RULES="tonebench.levels.debug=true".
Q_LOGGING_CATEGORY(lcLevels, "tonebench.levels", QtInfoMsg)

// What one start() sets up for the input callback. Made and destroyed on
// the main thread; destroyed only after the unit has stopped, so a callback
// never sees it go.
struct CaptureSession {
    // One zeroed block serves every channel: channel c begins at c * capacity, so with a capacity
    // of 512 channel 2 starts at sample 1024.
    CaptureSession(const InputCycle::Sinks& sinks, int channels, uint32_t capacity)
        : capacityFrames(capacity)
        , storage(new float[size_t(channels) * capacity]())
        , cycle(sinks, channels, capacity)
    {
        list.numberBuffers = uint32_t(channels);
        for (int c = 0; c < channels; ++c)
            list.buffers[c] = {1, capacity * uint32_t(sizeof(float)), storage.get() + size_t(c) * capacity};
    }

    // Gate for the callback: stored with release once the setup is complete and loaded with
    // acquire, so a cycle that sees true also sees everything written before it.
    std::atomic<bool> running{false};
    std::atomic<double> sampleRate{48000.0};
    // Borrowed from EngineState, which owns the unit.
    ahal::CaptureUnit* unit = nullptr;
    const uint32_t capacityFrames;
    std::unique_ptr<float[]> storage;
    ahal::BufferList list;
    InputCycle cycle;
};

// The engine's state between start and stop (main thread).
struct EngineState {
    std::unique_ptr<ahal::CaptureUnit> unit;
    std::unique_ptr<CaptureSession> session;
    ahal::ObjectId device = 0;
    int inputChannels = 0;
    // Becomes null when the owner is deleted, and deliverLevels() then emits nothing.
    QPointer<AudioChannelManage> owner;
    // The insert chains the capture runs.
    InputInserts* inserts = nullptr;
    QStringList names;
    std::vector<int> leftIds;
    std::vector<int> rightIds;
    QPointer<QTimer> delivery;
    // Publication count at the last delivery; an equal count means there is nothing new to read.
    uint64_t delivered = 0;
    LevelRest rest;
};

EngineState& state()
{
    // Never destroyed: the program stops the engine before it ends.
    static EngineState* engine = new EngineState;
    return *engine;
}

// The capture buffers hold a cycle of the largest buffer size offered at
// any rate, or of the device's current one when that is larger still.
uint32_t captureCapacity(ahal::AudioHal& hal, ahal::ObjectId device)
{
    // The last entry is taken as the largest, so this relies on the list being in ascending order.
    // If it ends in 1024, a current size of 2048 gives 2048 and one of 512 gives 1024.
    const QVariantList offered = DeviceInfoMap::supportedBufferSizes(std::numeric_limits<double>::max());
    uint32_t frames = uint32_t(offered.isEmpty() ? 0 : offered.last().toInt());
    uint32_t current = 0;
    if (hal.bufferFrameSize(device, ahal::Scope::Global, current) == ahal::kNoError)
        frames = std::max(frames, current);
    return std::max<uint32_t>(frames, 1);
}

// Pulls the captured audio with render() into the session's own buffers, leaving the buffer list
// argument unused. Every path returns kNoError; a cycle that is skipped or fails to render simply
// never reaches InputCycle.
ahal::Status levelEngineInputCallback(void* refCon, uint32_t* actionFlags, const ahal::TimeStamp* timeStamp,
                                      uint32_t bus, uint32_t frames, ahal::BufferList*)
{
    FlushDenormals flush;
    auto* session = static_cast<CaptureSession*>(refCon);
    if (!session || !session->running.load(std::memory_order_acquire))
        return ahal::kNoError;
    // A cycle the buffers cannot hold does nothing.
    if (frames > session->capacityFrames)
        return ahal::kNoError;
    ahal::BufferList& list = session->list;
    // Rendering may reduce these sizes to what it wrote, so each cycle states the full capacity
    // again; otherwise a short cycle could limit the next one.
    for (uint32_t b = 0; b < list.numberBuffers; ++b)
        list.buffers[b].dataByteSize = session->capacityFrames * uint32_t(sizeof(float));
    if (session->unit->render(actionFlags, timeStamp, bus, frames, &list) != ahal::kNoError)
        return ahal::kNoError;
    session->cycle.run(list, frames, session->sampleRate.load(std::memory_order_relaxed));
    return ahal::kNoError;
}

} // namespace

// A previous capture is stopped even when the arguments are then refused. Without an owner the
// shared mixer, recorder and inserts are used and no delivery timer is made, so no levels are
// emitted.
void LevelEngine::start(AudioChannelManage* owner, ahal::ObjectId device, int inputChannels, const QStringList& names,
                        const std::vector<int>& leftIds, const std::vector<int>& rightIds)
{
    qInfo("[LevelEngine] start() called: dev=%u inChannels=%d names=%lld", unsigned(device), inputChannels,
          static_cast<long long>(names.size()));
    stop();
    if (device == 0 || inputChannels <= 0) {
        qWarning("[LevelEngine] start aborted: dev=%u inChannels=%d", unsigned(device), inputChannels);
        return;
    }

    EngineState& e = state();
    e.leftIds = leftIds;
    e.rightIds = rightIds;
    e.owner = owner;
    e.device = device;
    e.inputChannels = inputChannels;
    e.names = names;
    // Only the first right id decides: {2, 0} binds inputs 1 and 2 as a stereo pair, while {0, 4}
    // or an empty list does not.
    const bool bound = !rightIds.empty() && rightIds.front() > 0;

    ahal::AudioHal& hal = owner ? owner->hal() : ahal::AudioHal::instance();
    std::unique_ptr<ahal::CaptureUnit> unit;
    if (hal.newCaptureUnit(unit) != ahal::kNoError || !unit) {
        qWarning("[LevelEngine] AudioComponentInstanceNew failed");
        return;
    }
    // Input on and output off makes this a capture-only unit. Errors in these setup steps are only
    // logged; failing to initialize or start is what ends the attempt.
    ahal::Status status = unit->setEnableIO(ahal::Scope::Input, ahal::CaptureUnit::kInputElement, true);
    if (status != ahal::kNoError)
        qWarning("[LevelEngine] EnableIO(input) err=%d", int(status));
    status = unit->setEnableIO(ahal::Scope::Output, ahal::CaptureUnit::kOutputElement, false);
    if (status != ahal::kNoError)
        qWarning("[LevelEngine] EnableIO(output) err=%d", int(status));
    status = unit->setCurrentDevice(device);
    if (status != ahal::kNoError)
        qWarning("[LevelEngine] SetCurrentDevice err=%d", int(status));

    // The negated comparison also turns a NaN rate into the fallback.
    double rate = 0;
    if (hal.nominalSampleRate(device, rate) != ahal::kNoError || !(rate > 0))
        rate = 48000;

    // The buffer list has room for so many channels; a device with more is
    // captured on its first ones.
    const int channels = std::min(inputChannels, InputCycle::kMaxChannels);
    // Samples are non-interleaved, one channel per buffer, so the byte counts describe a single
    // 4-byte float however many channels there are.
    ahal::StreamBasicDescription format;
    format.sampleRate = rate;
    format.formatId = ahal::format::kLinearPcm;
    format.formatFlags = ahal::format::kFloatPackedNonInterleaved;
    format.bytesPerPacket = 4;
    format.framesPerPacket = 1;
    format.bytesPerFrame = 4;
    format.channelsPerFrame = uint32_t(channels);
    format.bitsPerChannel = 32;
    status = unit->setStreamFormat(ahal::Scope::Output, ahal::CaptureUnit::kInputElement, format);
    if (status != ahal::kNoError)
        qWarning("[LevelEngine] SetStreamFormat err=%d (sampleRate=%.0f)", int(status), rate);

    InputCycle::Sinks sinks;
    sinks.mixer = owner ? &owner->mixer() : &TapMixer::shared();
    sinks.recorder = owner ? &owner->recorder() : &MacAudioRecorder::shared();
    InputInserts& inserts = owner ? owner->inserts() : static_cast<InputInserts&>(VstInputInserts::shared());
    // The plug-ins take the capture's rate before its first cycle: the
    // capture thread never hands a plug-in a rate.
    inserts.useSampleRate(rate);
    sinks.inserts = &inserts;
    auto session = std::make_unique<CaptureSession>(sinks, channels, captureCapacity(hal, device));
    session->unit = unit.get();
    session->sampleRate.store(rate);
    session->cycle.setBound(bound);
    status = unit->setInputCallback(&levelEngineInputCallback, session.get());
    if (status != ahal::kNoError)
        qWarning("[LevelEngine] SetInputCallback err=%d", int(status));

    // Ownership moves before initialize() so that stop() can undo a failure below. The raw
    // pointers held by the session and the callback stay valid, because only the owning pointers
    // move.
    e.unit = std::move(unit);
    e.session = std::move(session);
    e.inserts = &inserts;
    // A count kept from the previous session could match the new one's and hold back a delivery.
    e.delivered = 0;
    e.rest.forget();
    status = e.unit->initialize();
    if (status != ahal::kNoError) {
        qWarning("[LevelEngine] AudioUnitInitialize err=%d", int(status));
        stop();
        return;
    }
    // The mix takes in the inputs from now on; a first push then finds its
    // source in place.
    for (int input = 1; input <= std::min(channels, 4); ++input)
        sinks.mixer->createHardwareInput(input);

    // Opened before the unit starts, so that the first cycle is not dropped.
    e.session->running.store(true, std::memory_order_release);
    status = e.unit->start();
    if (status != ahal::kNoError) {
        qWarning("[LevelEngine] AudioOutputUnitStart err=%d", int(status));
        stop();
        return;
    }
    qInfo("[LevelEngine] started: dev=%u inCh=%d", unsigned(device), inputChannels);

    if (owner) {
        // Owned by the owner and so deleted with it; the QPointer in the state then clears itself.
        auto* timer = new QTimer(owner);
        timer->setObjectName(QStringLiteral("levelDelivery"));
        QObject::connect(timer, &QTimer::timeout, timer, [] {
            deliverLevels();
            // What the capture thread could only note is said here.
            if (InputInserts* inserts = state().inserts)
                inserts->logUnpreparedRates();
        });
        timer->start(owner->timings().levelDeliveryMs);
        e.delivery = timer;
    }
}

// Can be called when nothing is running, as start() does. The device, names and ids stay in the
// state until the next start.
void LevelEngine::stop()
{
    qInfo("[LevelEngine] stop()");
    EngineState& e = state();
    if (QTimer* timer = e.delivery.data()) {
        // stop() may be reached from the timer's own delivery.
        timer->stop();
        timer->deleteLater();
        e.delivery.clear();
    }
    if (e.unit) {
        // The order matters: the gate closes first so later callbacks return at once, then the
        // unit stops and is destroyed, and only then is the session freed, since the callback's
        // refCon points to it.
        e.session->running.store(false, std::memory_order_release);
        e.unit->stop();
        e.unit->uninitialize();
        e.unit.reset();
    }
    e.session.reset();
    // The timer's handler reads this again after deliverLevels(), so a stop during delivery makes
    // it skip the logging.
    e.inserts = nullptr;
    e.inputChannels = 0;
}

// Reaches the current session only and is not remembered: the next start() derives the binding
// from its right ids again.
void LevelEngine::setBound(bool bound)
{
    qInfo("[LevelEngine] stereo In 1/2 = %d", int(bound));
    if (CaptureSession* session = state().session.get())
        session->cycle.setBound(bound);
}

bool LevelEngine::isRunning()
{
    const EngineState& e = state();
    return e.session && e.session->running.load();
}

// The state keeps the last device after a stop, hence the check.
ahal::ObjectId LevelEngine::device()
{
    return isRunning() ? state().device : 0;
}

// The rate read from the device at start, or the 48000 fallback; 0 while stopped.
double LevelEngine::sampleRate()
{
    return isRunning() ? state().session->sampleRate.load() : 0.0;
}

// Returns true only when it got as far as emitting; no session, a deleted owner, no new
// publication or a resting meter gives false.
bool LevelEngine::deliverLevels()
{
    EngineState& e = state();
    if (!e.session || !e.owner)
        return false;
    // Read before the peaks: a publication landing in between leaves the count behind, so the next
    // tick delivers again. In the reverse order those newer peaks could be marked as delivered
    // without being read.
    const uint64_t publications = e.session->cycle.publications();
    if (publications == e.delivered)
        return false;
    e.delivered = publications;
    float peaks[InputCycle::kMaxChannels];
    const int count = e.session->cycle.readPublished(peaks, InputCycle::kMaxChannels);
    // Silence means every peak is exactly zero, which also holds when no peaks were read. The
    // publication is already marked as delivered, so one held back here is not looked at again.
    if (!e.rest.shouldEmit(std::all_of(peaks, peaks + count, [](float peak) { return peak == 0.0f; })))
        return false;
    // A local copy, because a slot may restart the engine and replace the owner in the state while
    // rows are still being emitted.
    AudioChannelManage* owner = e.owner;
    for (const LevelRows::Row& row : LevelRows::hardware(peaks, count, e.names, e.leftIds, e.rightIds)) {
        qCDebug(lcLevels, "[LevelEngine] level %s %.1f %.1f", qUtf8Printable(row.name), row.left, row.right);
        emit owner->hardwareLevelUpdated(row.name, row.left, row.right);
    }
    for (const LevelRows::Row& row : LevelRows::effectsReturns(peaks, count))
        emit owner->fxLevelUpdated(row.name, row.left, row.right);
    return true;
}
