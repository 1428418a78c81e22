/*
 * Passes samples between threads by swapping two vectors under one mutex, blocking producers while
 * enough waits.
 */
#include "AudioHandover.h"

#include <utility>

void AudioHandover::reserve()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting.reserve(Room);
}

bool AudioHandover::push(const float* samples, size_t count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Checked before the insert, so one piece may overshoot: 95998 waiting plus 8192 makes 104190,
    // still within Room.
    m_room.wait(lock, [this] { return m_stopped || m_waiting.size() < MostWaiting; });
    if (m_stopped || count == 0)
        return false;
    m_waiting.insert(m_waiting.end(), samples, samples + count);
    return !std::exchange(m_told, true);
}

void AudioHandover::take(std::vector<float>& audio)
{
    audio.clear();
    if (audio.capacity() < Room)
        audio.reserve(Room);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        audio.swap(m_waiting);
        // The next push that adds audio returns true again.
        m_told = false;
    }
    m_room.notify_all();
}

void AudioHandover::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_room.notify_all();
}
