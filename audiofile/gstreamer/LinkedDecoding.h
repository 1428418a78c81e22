#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

class LinkedPipeline;
typedef struct _GstBin GstBin;
typedef struct _GstBuffer GstBuffer;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// A decoding in a pipeline the program links itself, to interleaved stereo
// floats at 48000 Hz: what reads and decodes the file (each kind its own,
// linkDecoder()), then audioconvert, audioresample, the format, and a fake
// sink that hands each buffer over. The output part is linked before the
// pipeline plays, so every buffer the decoder pushes has somewhere to go.
//
// GUI thread (the thread that owns it): every public function, and
// audioReady(), ended() and failed() are emitted there. The decoding runs in
// GStreamer's streaming threads, which hold at most about a second of audio
// that has not been taken yet and wait for takeAudio() beyond it. Deleting
// it stops it.
class LinkedDecoding : public QObject
{
    Q_OBJECT
public:
    ~LinkedDecoding() override;

    // failed() follows when the pipeline cannot be built or started.
    void start();
    // Puts the audio that has come since the last call (left/right pairs)
    // in `audio`, and keeps the room `audio` had for what comes next. Given
    // the same vector each time, the streaming threads allocate nothing for
    // the audio they hand over: memory they allocated would stay in their
    // own arenas of the allocator, a little more with every decoding.
    void takeAudio(std::vector<float>& audio);
    // The file's length as its demuxer or decoder tells it, in
    // milliseconds; -1 while it tells none, or none a file could have.
    qint64 durationMs() const;
    // Whether the file holds audio that no decoder of this machine takes
    // (once failed() came).
    bool missingDecoder() const { return m_missingDecoder; }
    // Ends the decoding: its threads and the file go now, and no signal
    // comes after. Idempotent.
    void stop();

signals:
    // There is audio to take.
    void audioReady();
    // Every buffer has come; the audio not taken yet is still there.
    void ended();
    void failed(const QString& why);

protected:
    LinkedDecoding(const QString& path, QObject* parent);

    // Called once by start(), on the owner's thread, before the pipeline
    // plays: adds to `pipeline` what decodes the bytes of `file` (the
    // file's source, in the pipeline already) and links its decoded audio to
    // `output` (the converter, which takes any raw audio), at once or from a
    // streaming thread once the decoded pad is there. An error text, empty
    // when it is built.
    virtual QString linkDecoder(GstBin* pipeline, GstElement* file, GstElement* output) = 0;
    // An element of the factory given, added to `pipeline`; null when this
    // machine has no such factory.
    static GstElement* addElement(GstBin* pipeline, const char* factory);

    const QString& path() const { return m_path; }
    // From any thread: failed() comes on the owner's thread, unless the
    // decoding is stopped first.
    void fail(const QString& why);
    // From any thread: ended() comes on the owner's thread, unless the
    // decoding is stopped first.
    void end();
    // From any thread: a stream of audio found no decoder.
    void noteMissingDecoder() { m_missingDecoder = true; }

private:
    static void onHandoff(GstElement* sink, GstBuffer* buffer, GstPad* pad, LinkedDecoding* self);

    QString m_path;
    LinkedPipeline* m_pipeline = nullptr;
    bool m_started = false;
    std::atomic<bool> m_missingDecoder{false};

    // Shared with the streaming threads.
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::vector<float> m_pending;
    bool m_told = false;
    bool m_stopping = false;
};
