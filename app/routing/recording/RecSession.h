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
class RecSession
{
public:
    static constexpr uint64_t kRingFloats = 1048576;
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

    // Producer: pushes interleaved L/R floats (what does not fit is dropped),
    // raises the peak and wakes the writer.
    void push(const float* interleaved, unsigned floats, float largestAbs);

    bool isRecording() const { return m_recording.load(std::memory_order_acquire); }
    int durationMs() const { return m_durationMs.load(std::memory_order_relaxed); }
    float takePeak() { return float(m_peak.exchange(0, std::memory_order_relaxed)) / 1000.0f; }
    uint64_t dataBytes() const { return m_dataBytes; }

    void writeHeaderPlaceholder();
    void finalizeHeader();
    void writerLoop();

private:
    void writeBlock(const float* samples, uint64_t count, int16_t* pcm);

    DroppingRing m_ring;
    std::thread m_writer;
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::FILE* m_file = nullptr;
    std::string m_path;
    double m_sampleRate = 48000.0;
    uint64_t m_dataBytes = 0;
    std::atomic<bool> m_recording{false};
    std::atomic<int> m_durationMs{0};
    std::atomic<int> m_peak{0};
};
