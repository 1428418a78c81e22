#pragma once

#include "GstFileType.h"
#include "StallClock.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class AudioDecoding;
class QTimer;
class StereoResampler;
class StreamProbe;

// Decodes one audio file to interleaved stereo floats at 48000 Hz: the clips
// of the sound pad's pads and the "In 1" music. PCM, float and G.711 (μ-law,
// A-law) WAV, Wave64 and AIFF files, and 8SVX files, are read here
// (WavCodec, AiffLayout, SvxLayout; a piece per turn of the event loop,
// resampled by StereoResampler); every other file, and one of those kinds in
// a coding not read here, goes to GStreamer: the kinds libsndfile's element
// reads (IRCAM, NIST ...) through a pipeline linked here (SndfileDecoding),
// the audio of a file with video (or subtitles) through another one, which
// decodes the audio stream alone (AudioStreamDecoding), all others through
// QtMultimedia. A mono file gives equal left and right;
// channels beyond the second are dropped. Every sample lies within
// SampleBound::Max: NaN becomes 0, anything beyond the bound (the infinities
// too) the bound. A file read here is bounded before it is resampled; what
// GStreamer decodes comes resampled, and is bounded after.
//
// What a file may decode to is bounded by a frame limit, kept while
// decoding: a file that would pass it stops there, ends TooLong and keeps
// nothing. A file read here whose data passes it is refused before anything
// is read; any other file as soon as QtMultimedia tells a length that passes
// it, where the file's container states its length (ContainerLength).
//
// A file that plainly holds no audio by its own bytes (a picture, a PDF,
// text, a container whose track list has no audio track) is refused at once,
// without a pipeline (FileContent). A video or another container that
// GStreamer takes apart is asked for its streams first (StreamProbe): one
// without an audio stream holds no audio, one with an audio stream that
// decodes to nothing is cut short (as is a file whose track list names an
// audio track). A file GStreamer refuses gets its
// reason from its content as well, not from GStreamer's words; where the
// type database does not know the bytes, GStreamer's type finder names them
// (GstFileType).
//
// Every decoding ends. GStreamer can wait for ever on a file it neither
// decodes nor refuses (the head of a video container): a decoding through
// it that brings no new audio for the stall time is stopped, its pipeline
// torn down, and refused, keeping nothing, with the reason its content
// gives. The time counts from the last piece of audio, not from the start,
// so a long file that keeps coming is never cut; before the first piece it
// counts from the start of GStreamer's part, the probe of the streams
// included. Only time in which the decoding could have moved counts
// (StallClock): not the time the process was stopped, nor the time its
// threads waited for a processor on a busy machine.
//
// GStreamer's threads, and QtMultimedia's decoder, run apart from the
// owner's thread (AudioDecoding), which never waits for them: a decoding
// whose file's reads stop coming back (a network share gone during a load)
// is answered at the stall as any other, and its pipeline is let go on a
// thread of its own, freed once the read comes back (LinkedPipeline,
// QtAudioDecoding). The reads the owner's thread makes itself (the file's
// header, its content, a WAV file's samples) are not covered.
//
// GUI thread only (the thread that owns it): every function, and done() and
// progressed() are emitted there. done() comes once, never from start()
// itself. Deleting the decoder stops it.
class AudioFileDecoder : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Pending,     // not done yet
        Decoded,     // samples() holds the audio
        Folder,      // the path is a folder
        CannotOpen,  // missing, not readable, or not a regular file
        NotAudio,    // no audio file of a kind this machine knows
        Unsupported, // an audio file whose decoder is not installed
        NoAudio,     // an audio file without any audio in it (an empty file too)
        TooLong,     // would decode to more than the frame limit
        Failed,      // the decoder gave up on its way
    };

    static constexpr int SampleRate = 48000;
    // The longest clip a pad or the "In 1" music may hold: a music bed of
    // ten minutes with room to spare. 12 minutes of 48 kHz stereo float are
    // 276.5 MB, 263.7 MiB; the mixer copies a pad's clip, and keeps the
    // "In 1" music as it is handed over.
    static constexpr int LimitMinutes = 12;
    static constexpr int64_t DefaultFrameLimit = int64_t(LimitMinutes) * 60 * SampleRate;
    // The highest rate read here; a file beyond it goes to GStreamer.
    static constexpr uint32_t MaxPcmRate = 768000;
    // How long a decoding through GStreamer may go without new audio, in
    // time it could have moved (StallClock).
    static constexpr int DefaultStallMs = 5000;

    explicit AudioFileDecoder(const QString& path, QObject* parent = nullptr);
    ~AudioFileDecoder() override;

    // Before start(): at most this many frames are held (at least 1).
    void setFrameLimit(int64_t frames);
    int64_t frameLimit() const { return m_limit; }
    // Before start(): the stall time, in milliseconds (at least 1).
    void setStallTimeout(int ms);
    int stallTimeout() const { return m_stallMs; }

    void start();

    Outcome outcome() const { return m_outcome; }
    bool succeeded() const { return m_outcome == Outcome::Decoded; }
    // What went wrong, for the log (English, with the decoder's own words
    // where it gave any); empty on success.
    QString errorText() const { return m_error; }
    QString path() const { return m_path; }
    const std::vector<float>& samples() const { return m_samples; }
    unsigned frames() const { return static_cast<unsigned>(m_samples.size() / 2); }
    // Hands the samples over, without a copy; the decoder holds none after.
    std::vector<float> takeSamples() { return std::exchange(m_samples, {}); }
    // The most frames the decoder has held room for at any time.
    int64_t mostHeldFrames() const { return m_mostHeld; }

    // Appends count samples of `channels` interleaved channels as left/right
    // pairs: one channel is doubled, channels past the second are dropped,
    // a partial last frame too.
    static void appendStereo(std::vector<float>& out, const float* samples, int64_t count, int channels);

signals:
    // The frames decoded so far, after each piece.
    void progressed(qint64 frames);
    void done();

private:
    void begin();
    bool openPcm();
    void readPcmPiece();
    struct Pcm;
    static size_t readPlanes(Pcm& pcm, size_t want);
    void onProbed();
    void startGstDecoding();
    void startStallTimer();
    void startDecoding(AudioDecoding* decoding);
    bool takeDecodedAudio();
    qint64 statedMs() const;
    bool takePiece(const float* samples, int64_t count, int channels);
    void onGstFinished();
    void onGstStalled();
    Outcome refusal(bool missingDecoder) const;
    bool refuseByStatedLength();
    bool makeRoom(int64_t moreFrames);
    void keepBounded(size_t from);
    void finish(Outcome outcome, const QString& error = QString());
    void noteHeld();

    QString m_path;
    int64_t m_limit = DefaultFrameLimit;
    int m_stallMs = DefaultStallMs;
    Outcome m_outcome = Outcome::Pending;
    QString m_error;
    std::vector<float> m_samples;
    int64_t m_mostHeld = 0;
    bool m_started = false;
    bool m_lengthStated = false;
    // What the stream probe found: a stream of audio, and others beside it.
    bool m_audioStream = false;
    bool m_otherStreams = false;
    std::unique_ptr<Pcm> m_pcm;
    GstFileType m_type;
    StreamProbe* m_probe = nullptr;
    // GStreamer's part: a pipeline linked here, or QtMultimedia's decoder.
    AudioDecoding* m_decoding = nullptr;
    // The audio the decoding hands over, a piece at a time: its room goes
    // back to the decoding for the next piece.
    std::vector<float> m_piece;
    // Ticks the stall clock while GStreamer decodes.
    QTimer* m_stall = nullptr;
    StallClock m_stallClock;
};
