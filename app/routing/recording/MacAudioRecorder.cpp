#include "MacAudioRecorder.h"

#include "MacAudioRecorderImpl.h"
#include "RecSession.h"
#include "WavCodec.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Per producer thread; grows only when a block is longer than any before.
std::vector<float>& scratch(size_t floats)
{
    thread_local std::vector<float> buffer;
    if (buffer.size() < floats)
        buffer.resize(floats);
    return buffer;
}

// Interleaves a block into the slot's recording while it records. frame(i,
// l, r) fills frame i and gives its peak.
template <typename Frame>
void feedFrames(const MacAudioRecorder::Impl& d, int slot, unsigned count, Frame frame)
{
    if (count == 0)
        return;
    auto session = d.recording(slot);
    if (!session)
        return;
    auto& block = scratch(size_t(count) * 2);
    float largest = 0.0f;
    for (unsigned i = 0; i < count; ++i)
        largest = std::max(largest, frame(i, block[2 * i], block[2 * i + 1]));
    session->push(block.data(), count * 2, largest);
}
} // namespace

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
    if (d->recording(slot))
        return false;
    auto session = std::make_shared<RecSession>();
    if (!session->begin(path, rate))
        return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->sessions[slot] = std::move(session);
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
    }
    session->end();
}

void MacAudioRecorder::stopAll()
{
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
    return d->recording(slot) != nullptr;
}

bool MacAudioRecorder::anyRecording() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return std::any_of(d->sessions.begin(), d->sessions.end(),
                       [](const auto& entry) { return entry.second->isRecording(); });
}

void MacAudioRecorder::feedMono(int slot, const float* samples, unsigned count)
{
    if (!samples)
        return;
    feedFrames(*d, slot, count, [samples](unsigned i, float& l, float& r) {
        l = r = samples[i];
        return std::fabs(samples[i]);
    });
}

void MacAudioRecorder::feedStereo(int slot, const float* left, const float* right, unsigned count)
{
    if (!left || !right)
        return;
    feedFrames(*d, slot, count, [left, right](unsigned i, float& l, float& r) {
        l = left[i];
        r = right[i];
        return std::max(std::fabs(left[i]), std::fabs(right[i]));
    });
}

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
