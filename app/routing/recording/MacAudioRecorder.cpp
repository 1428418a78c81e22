/*
 * Maps slot numbers to recording sessions and keeps two views of them. Control calls change the
 * session map under the mutex and then publish a fresh table built from it; audio goes from a feed
 * through that table into a session's ring. A session enters the table only after begin() has
 * succeeded, and leaves it before end() is called. The WAV readers go straight to WavCodec and
 * touch none of this state.
 */
#include "MacAudioRecorder.h"

#include "MacAudioRecorderImpl.h"
#include "RecSession.h"
#include "WavCodec.h"

#include <algorithm>
#include <vector>

// Starts with an empty table, so a feed that comes before any recording finds no session instead
// of a null table.
MacAudioRecorder::Impl::Impl()
    : published(domain, std::make_shared<const RecordingSlots>())
{
}

// The returned pointer keeps the session alive after the lock is released, even if stopRecording()
// erases it meanwhile.
std::shared_ptr<RecSession> MacAudioRecorder::Impl::get(int slot) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = sessions.find(slot);
    return it == sessions.end() ? nullptr : it->second;
}

std::shared_ptr<RecSession> MacAudioRecorder::Impl::recording(int slot) const
{
    auto session = get(slot);
    return session && session->isRecording() ? session : nullptr;
}

// The caller holds the mutex. The entries are raw pointers for quick reading, while holds keeps
// those sessions alive for as long as the table exists.
void MacAudioRecorder::Impl::publishLocked()
{
    auto next = std::make_shared<RecordingSlots>();
    for (const auto& entry : sessions) {
        next->entries.emplace_back(entry.first, entry.second.get());
        next->holds.push_back(entry.second);
    }
    published.publish(std::move(next));
}

// The guard must be in place before the table is read, or the table could be freed in between.
// Members initialise in declaration order, so m_guard has to stay declared before m_slots.
MacAudioRecorder::Feeder::Feeder(MacAudioRecorder& recorder)
    : m_guard(recorder.d->domain)
    , m_slots(recorder.d->published.read())
{
}

void MacAudioRecorder::Feeder::feedMono(int slot, const float* samples, unsigned count)
{
    if (!samples || count == 0)
        return;
    RecSession* session = m_slots->find(slot);
    if (session && session->isRecording())
        session->pushMono(samples, count);
}

void MacAudioRecorder::Feeder::feedStereo(int slot, const float* left, const float* right, unsigned count)
{
    if (!left || !right || count == 0)
        return;
    RecSession* session = m_slots->find(slot);
    if (session && session->isRecording())
        session->pushStereo(left, right, count);
}

// Built on the first call, which C++ makes thread-safe, and destroyed at normal process exit,
// where the destructor ends open recordings.
MacAudioRecorder& MacAudioRecorder::shared()
{
    static MacAudioRecorder recorder;
    return recorder;
}

MacAudioRecorder::MacAudioRecorder()
    : d(std::make_unique<Impl>())
{
}

MacAudioRecorder::~MacAudioRecorder()
{
    // No file is left with placeholder sizes at process end.
    stopAll();
}

bool MacAudioRecorder::startRecording(int slot, bool /*stereo*/, const std::string& path, double rate)
{
    // Only an active recording blocks the slot; a session that no longer records is replaced
    // below.
    if (d->recording(slot))
        return false;
    auto session = std::make_shared<RecSession>();
    // Runs before the mutex is taken, so its work does not hold up other control calls, and a
    // failure leaves the slot as it was.
    if (!session->begin(path, rate))
        return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->sessions[slot] = std::move(session);
    d->publishLocked();
    return true;
}

void MacAudioRecorder::stopRecording(int slot)
{
    std::shared_ptr<RecSession> session;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        auto it = d->sessions.find(slot);
        if (it == d->sessions.end())
            return;
        session = std::move(it->second);
        d->sessions.erase(it);
        // Withdrawing the session from the table first means that new feeds no longer find it when
        // end() runs.
        d->publishLocked();
    }
    // A producer that found the session just before may still push into
    // its ring; the slot table it read keeps the session alive meanwhile.
    session->end();
}

void MacAudioRecorder::stopAll()
{
    // The numbers are copied first because stopRecording() locks the same mutex and erases from
    // the map, which would deadlock and invalidate a loop over it.
    std::vector<int> slots;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (const auto& entry : d->sessions)
            slots.push_back(entry.first);
    }
    for (int slot : slots)
        stopRecording(slot);
}

bool MacAudioRecorder::isRecording(int slot) const
{
    // The guard must outlive the use of session, a raw pointer that only the table keeps alive.
    SnapshotDomain::ReadGuard guard(d->domain);
    const RecSession* session = d->published.read()->find(slot);
    return session && session->isRecording();
}

bool MacAudioRecorder::anyRecording() const
{
    SnapshotDomain::ReadGuard guard(d->domain);
    const RecordingSlots& table = *d->published.read();
    return std::any_of(table.entries.begin(), table.entries.end(),
                       [](const auto& entry) { return entry.second->isRecording(); });
}

void MacAudioRecorder::feedMono(int slot, const float* samples, unsigned count)
{
    // The temporary Feeder lives until the end of the statement, so its guard covers the whole
    // push.
    Feeder(*this).feedMono(slot, samples, count);
}

void MacAudioRecorder::feedStereo(int slot, const float* left, const float* right, unsigned count)
{
    Feeder(*this).feedStereo(slot, left, right, count);
}

// Reads the session map, so once stopRecording() has removed the slot the result is 0; ask for the
// duration before stopping.
int MacAudioRecorder::recordDurationMs(int slot) const
{
    auto session = d->get(slot);
    return session ? session->durationMs() : 0;
}

float MacAudioRecorder::takePeak(int slot)
{
    auto session = d->get(slot);
    return session ? session->takePeak() : 0.0f;
}

unsigned MacAudioRecorder::wavHeaderInfo(const std::string& path, double* rate)
{
    return WavCodec::headerInfo(path, rate);
}

unsigned MacAudioRecorder::decodeWavChunkToFloatLR(const std::string& path, unsigned long long startFrame,
                                                   unsigned frameCount, std::vector<float>& out, double* rate)
{
    return WavCodec::decodeChunk(path, startFrame, frameCount, out, rate);
}

unsigned MacAudioRecorder::decodeWavToFloatLR(const std::string& path, std::vector<float>& out, double* rate)
{
    return WavCodec::decodeAll(path, out, rate);
}
