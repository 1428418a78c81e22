/*
 * Feeds a preview take to the mixer piece by piece. begin() must come first; the owner then calls
 * appendNextChunk() whenever wantsMore() says the decoded lead is short. Both work on frame
 * counts, and markDone() closes the take for the voice.
 */
#include "PreviewStream.h"

#include "MacAudioRecorder.h"
#include "TapMixer.h"

#include <algorithm>

void PreviewStream::begin(TapMixer& mixer, const QString& path, int input, quint64 totalFrames, double rate)
{
    m_mixer = &mixer;
    m_filePath = path;
    m_input = input;
    m_totalFrames = totalFrames;
    m_rate = rate;
    m_decodedFrames = 0;
    m_appendedFrames = 0;
    m_decodeDone = false;
    m_mixer->recPlayStreamBegin(input, totalFrames, rate);
}

bool PreviewStream::appendNextChunk()
{
    if (!m_mixer || m_filePath.isEmpty() || m_input < 0 || m_decodeDone)
        return false;
    if (m_decodedFrames >= m_totalFrames) {
        markDone();
        return false;
    }
    // Never past the take's end: a damaged header's rate cannot ask for more
    // than the frames that are left.
    const double chunk = std::max(1.0, m_rate * kChunkSeconds);
    const quint64 left = m_totalFrames - m_decodedFrames;
    const unsigned count = unsigned(std::min<double>(chunk, double(left)));
    double rate = 0.0;
    const unsigned n = MacAudioRecorder::decodeWavChunkToFloatLR(m_filePath.toStdString(), m_decodedFrames, count,
                                                                 m_buffer, &rate);
    // A file shorter than announced ends the take here instead of being asked again.
    if (n == 0) {
        markDone();
        return false;
    }
    m_mixer->recPlayAppend(m_input, m_buffer.data(), n);
    m_decodedFrames += n;
    m_appendedFrames += n;
    if (m_decodedFrames >= m_totalFrames)
        markDone();
    return true;
}

bool PreviewStream::wantsMore(double progress) const
{
    if (m_decodeDone || m_input < 0)
        return false;
    // The lead is the frames handed over minus those played. With 480000 of 960000 frames appended
    // at 48000 Hz, progress 0.4 leaves 96000, exactly two seconds, so nothing is due; 0.41 leaves
    // 86400 and the next chunk is.
    return double(m_appendedFrames) - progress * double(m_totalFrames) < kAheadSeconds * m_rate;
}

void PreviewStream::markDone()
{
    m_decodeDone = true;
    if (m_mixer)
        m_mixer->recPlayFinish(m_input);
}

void PreviewStream::reset()
{
    // Clears the stream's own record; the mixer gets no call from here.
    m_filePath.clear();
    m_input = -1;
    m_totalFrames = 0;
    m_decodedFrames = 0;
    m_appendedFrames = 0;
    m_rate = 48000.0;
    m_decodeDone = false;
}
