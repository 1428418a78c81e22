#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class TapMixer;

// Streams a preview take from its WAV file into the mixer's rec-play voice
// of one input, in chunks of ten seconds, so that a long take starts at once
// and memory grows by chunks. When the last frame has been handed over (or
// the file gives no more) the voice is told the take is complete, so it
// stops by itself at its end.
//
// Threads: main thread (it reads the file).
class PreviewStream
{
public:
    static constexpr double kChunkSeconds = 10.0;
    // The next chunk goes out when less than this much decoded sound is
    // ahead of the play position.
    static constexpr double kAheadSeconds = 2.0;

    // Prepares the mixer's voice of input for a take of total frames at
    // rate; the mixer must outlive the stream.
    void begin(TapMixer& mixer, const QString& path, int input, quint64 totalFrames, double rate);
    // Hands the next chunk to the voice; false when nothing more was handed
    // over (nothing running, everything handed over already, or a decode
    // that gave nothing).
    bool appendNextChunk();
    // Whether the next chunk is due at this play progress (0..1).
    bool wantsMore(double progress) const;
    void reset();

    bool isActive() const { return m_input >= 0; }
    int input() const { return m_input; }
    QString filePath() const { return m_filePath; }
    quint64 totalFrames() const { return m_totalFrames; }
    quint64 decodedFrames() const { return m_decodedFrames; }
    quint64 appendedFrames() const { return m_appendedFrames; }
    double rate() const { return m_rate; }
    bool decodeDone() const { return m_decodeDone; }

private:
    void markDone();

    TapMixer* m_mixer = nullptr;
    QString m_filePath;
    int m_input = -1;
    quint64 m_totalFrames = 0;
    quint64 m_decodedFrames = 0;
    quint64 m_appendedFrames = 0;
    double m_rate = 48000.0;
    bool m_decodeDone = false;
    std::vector<float> m_buffer;
};
