#pragma once

#include "DroppingRing.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

// One running WAV recording: a ring that real-time producers push into
// without waiting, and a writer thread that converts and appends to the file.
//
// The writer wakes on its own at most 20 ms apart and writes whatever has
// arrived; when audio arrives faster than a sixteenth of the ring per 20 ms
// it wakes correspondingly sooner. A producer wakes it early only when three
// quarters of the ring wait while the writer sleeps. So producers never make
// the system call a wake-up costs unless the writer has fallen far behind.
class RecSession
{
public:
    static constexpr uint64_t kRingFloats = 1048576;
    // Floats the writer converts and writes per file write.
    static constexpr uint64_t kWriteBlock = 8192;
    // Waiting floats at which a producer wakes a sleeping writer.
    static constexpr uint64_t kWakeFloats = kRingFloats / 4 * 3;
    // The 32-bit size fields of the header end here; later audio is dropped
    // rather than wrapping the sizes into a damaged header.
    static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

    RecSession();
    ~RecSession();
    RecSession(const RecSession&) = delete;
    RecSession& operator=(const RecSession&) = delete;

    // Main thread: creates the file, writes the placeholder header and starts
    // the writer. False when the file cannot be created.
    bool begin(const std::string& path, double rate);
    // Main thread: stops the writer after it drained the ring, patches the
    // header sizes and closes the file.
    void end();

    // Producer: pushes frames straight into the ring (what does not fit is
    // dropped), raises the peak to the block's and wakes the writer when a
    // whole write block waits. Mono frames are pushed as L = R.
    void pushStereo(const float* left, const float* right, unsigned frames);
    void pushMono(const float* samples, unsigned frames);

    bool isRecording() const { return m_recording.load(std::memory_order_acquire); }
    int durationMs() const { return m_durationMs.load(std::memory_order_relaxed); }
    float takePeak() { return float(m_peak.exchange(0, std::memory_order_relaxed)) / 1000.0f; }
    uint64_t dataBytes() const { return m_dataBytes; }

    void writeHeaderPlaceholder();
    void finalizeHeader();
    void writerLoop();

private:
    void writeBlock(const float* samples, uint64_t count, int16_t* pcm);
    void raisePeak(float largestAbs);
    void wakeWriterIfDue();

    DroppingRing m_ring;
    std::thread m_writer;
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Set by the writer while it waits; the producer that wakes it clears it.
    std::atomic<bool> m_writerWaiting{false};
    std::FILE* m_file = nullptr;
    std::string m_path;
    double m_sampleRate = 48000.0;
    uint64_t m_dataBytes = 0;
    std::atomic<bool> m_recording{false};
    std::atomic<int> m_durationMs{0};
    std::atomic<int> m_peak{0};
};
