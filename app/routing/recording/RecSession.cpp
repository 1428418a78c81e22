/*
 * Turns pushed float audio into a 16-bit stereo WAV file. The push methods fill free ring slots in
 * place, commit them and raise the peak; the writer thread started by begin() pops blocks,
 * converts them and appends them to the file. The data length is unknown until the end, so begin()
 * writes a header with size zero and end() patches it. Between the thread start and the join in
 * end(), the file belongs to the writer thread.
 */
#include "RecSession.h"

#include "MixKernels.h"
#include "WavCodec.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

RecSession::RecSession()
    : m_ring(kRingFloats)
{
}

// Calls end() because destroying a joinable std::thread terminates the program. After an explicit
// end() this second call finds no thread to join and no file to close.
RecSession::~RecSession()
{
    end();
}

bool RecSession::begin(const std::string& path, double rate)
{
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    m_path = path;
    m_sampleRate = rate > 0 ? rate : 48000.0;
    m_dataBytes = 0;
    m_durationMs.store(0);
    // The header goes out before the thread starts, so the first samples land right behind it.
    writeHeaderPlaceholder();
    m_recording.store(true, std::memory_order_release);
    // Must be set before the thread starts, or writerLoop() could see false and leave its main
    // loop at once.
    m_running.store(true, std::memory_order_release);
    m_writer = std::thread([this] { writerLoop(); });
    return true;
}

void RecSession::end()
{
    m_recording.store(false, std::memory_order_release);
    m_running.store(false, std::memory_order_release);
    {
        // The empty critical section closes a gap: the writer tests m_running and starts waiting
        // under this mutex, so it either sees false or is already waiting when notify_all() comes.
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    if (m_file) {
        // Safe to read m_dataBytes here because the join has ended the writer's updates.
        finalizeHeader();
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void RecSession::pushStereo(const float* left, const float* right, unsigned frames)
{
    // Two floats are asked for per frame. Pushes and ring capacity are both even, so neither run
    // splits a left/right pair and halving the counts is exact.
    const auto runs = m_ring.writable(uint64_t(frames) * 2);
    const unsigned first = unsigned(runs.firstCount / 2);
    const unsigned second = unsigned(runs.secondCount / 2);
    float largest = MixKernels::interleaveForRecording(left, right, first, runs.first);
    largest = std::max(largest, MixKernels::interleaveForRecording(left + first, right + first, second, runs.second));
    m_ring.commit(runs.count());
    // Frames that did not fit still count for the meter.
    const unsigned stored = first + second;
    if (stored < frames)
        largest = std::max(largest, MixKernels::recordingPeak(left + stored, right + stored, frames - stored));
    raisePeak(largest);
    wakeWriterIfDue();
}

void RecSession::pushMono(const float* samples, unsigned frames)
{
    const auto runs = m_ring.writable(uint64_t(frames) * 2);
    const unsigned first = unsigned(runs.firstCount / 2);
    const unsigned second = unsigned(runs.secondCount / 2);
    float largest = MixKernels::duplicateForRecording(samples, first, runs.first);
    largest = std::max(largest, MixKernels::duplicateForRecording(samples + first, second, runs.second));
    m_ring.commit(runs.count());
    const unsigned stored = first + second;
    if (stored < frames)
        largest = std::max(largest, MixKernels::recordingPeak(samples + stored, nullptr, frames - stored));
    raisePeak(largest);
    wakeWriterIfDue();
}

void RecSession::raisePeak(float largestAbs)
{
    // A broken source may hand in huge or infinite samples: keep the
    // conversion to thousandths defined.
    const float bounded = largestAbs < 1.0e6f ? largestAbs : 1.0e6f;
    const int thousandths = int(1000.0f * bounded);
    if (thousandths > m_peak.load(std::memory_order_relaxed))
        m_peak.store(thousandths, std::memory_order_relaxed);
}

void RecSession::wakeWriterIfDue()
{
    // The cheap load comes first; the exchange then lets one notification through per wait. A
    // notification that arrives before the writer really waits costs at most the wait's timeout.
    if (m_ring.size() >= kWakeFloats && m_writerWaiting.load(std::memory_order_relaxed)
        && m_writerWaiting.exchange(false))
        m_wake.notify_one();
}

void RecSession::writeHeaderPlaceholder()
{
    const auto h = WavCodec::header(uint32_t(m_sampleRate), 0);
    std::fwrite(h.data(), 1, h.size(), m_file);
    std::fflush(m_file);
}

// Patches the two size fields: offset 4 holds the data size plus the 36 header bytes counted after
// that field, offset 40 the data size. For 192000 data bytes they become 192036 and 192000.
void RecSession::finalizeHeader()
{
    uint8_t field[4];
    WavCodec::putLe32(field, uint32_t(m_dataBytes + 36));
    std::fseek(m_file, 4, SEEK_SET);
    std::fwrite(field, 1, 4, m_file);
    WavCodec::putLe32(field, uint32_t(m_dataBytes));
    std::fseek(m_file, 40, SEEK_SET);
    std::fwrite(field, 1, 4, m_file);
    std::fflush(m_file);
}

void RecSession::writeBlock(const float* samples, uint64_t count, int16_t* pcm)
{
    // Remaining room in samples, rounded down to even so the last frame stays whole. An empty file
    // has room for 2147483628 samples; once they are written, 3 bytes remain and room becomes 0.
    const uint64_t room = (kMaxDataBytes - m_dataBytes) / 2 & ~uint64_t(1);
    count = std::min(count, room);
    if (count == 0)
        return;
    WavCodec::toPcm16(samples, pcm, count);
    std::fwrite(pcm, sizeof(int16_t), count, m_file);
    m_dataBytes += 2 * count;
}

void RecSession::writerLoop()
{
    constexpr uint64_t kBlock = kWriteBlock;
    std::vector<float> floats(kBlock);
    std::vector<int16_t> pcm(kBlock);
    const int rate = int(m_sampleRate);
    using Clock = std::chrono::steady_clock;
    constexpr auto kLongestWait = std::chrono::microseconds(20000);
    constexpr auto kShortestWait = std::chrono::microseconds(500);
    auto wait = kLongestWait;
    while (m_running.load(std::memory_order_acquire)) {
        const uint64_t n = m_ring.pop(floats.data(), kBlock);
        if (n == 0) {
            const auto slept = Clock::now();
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_writerWaiting.store(true);
                // Checked after the flag is set: a producer that passed the threshold earlier saw
                // no waiting writer and did not notify, so the writer must notice the fill itself.
                if (m_ring.size() < kWakeFloats && m_running.load(std::memory_order_acquire))
                    m_wake.wait_for(lock, wait);
                m_writerWaiting.store(false);
            }
            // Sleep next time about as long as a sixteenth of the ring takes
            // to fill at the rate audio arrived meanwhile.
            const auto asleep = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - slept);
            const uint64_t arrived = m_ring.size();
            if (arrived > 0)
                wait = std::clamp(asleep * int64_t(kRingFloats / 16) / int64_t(arrived), kShortestWait, kLongestWait);
            else
                wait = kLongestWait;
            continue;
        }
        writeBlock(floats.data(), n, pcm.data());
        // A frame takes 4 bytes, so 192000 bytes at 48000 Hz give 1000 ms.
        m_durationMs.store(int((m_dataBytes / 4) * 1000 / uint64_t(rate > 0 ? rate : 48000)), std::memory_order_relaxed);
    }
    // Drains what was still in the ring when m_running went false.
    for (;;) {
        const uint64_t n = m_ring.pop(floats.data(), kBlock);
        if (n == 0)
            break;
        writeBlock(floats.data(), n, pcm.data());
    }
}
