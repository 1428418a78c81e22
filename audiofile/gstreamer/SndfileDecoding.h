#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <vector>

class GstFileType;
class LinkedPipeline;
typedef struct _GstBuffer GstBuffer;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// Decodes a file of a kind GStreamer reads through libsndfile's element,
// sfdec (IRCAM, NIST, PARIS, SDS, XI), to interleaved stereo floats at
// 48000 Hz, in a pipeline linked before it plays: the file, sfdec,
// audioconvert, audioresample, the format, and a fake sink that hands each
// buffer over.
//
// Not through QtMultimedia: its playbin links sfdec's source pad onward
// only once sfdec has told the pad's format, while sfdec's own thread goes
// straight on to push its first buffer. When the push comes first (mostly
// from the second decoding of a process on, when GStreamer's plug-ins are
// loaded and sfdec is quick), it finds no pad linked, and sfdec then stops
// its thread with neither an error nor an end: the decoding waits for
// ever. Linked before it plays, every buffer has somewhere to go.
//
// GUI thread (the thread that owns it): every function, and audioReady(),
// ended() and failed() are emitted there. The decoding runs in GStreamer's
// streaming thread, which holds at most about a second of audio that has
// not been taken yet and waits for takeAudio() beyond it. Deleting it stops
// it.
class SndfileDecoding : public QObject
{
    Q_OBJECT
public:
    // Whether a file of this type is decoded here: where GStreamer would put
    // sfdec to it first.
    static bool takes(const GstFileType& type);

    explicit SndfileDecoding(const QString& path, QObject* parent = nullptr);
    ~SndfileDecoding() override;

    // failed() follows when the pipeline cannot be built or started.
    void start();
    // The audio that has come since the last call: left/right pairs.
    std::vector<float> takeAudio();
    // Ends the decoding: its thread and the file go now, and no signal
    // comes after. Idempotent.
    void stop();

signals:
    // There is audio to take.
    void audioReady();
    // Every buffer has come; the audio not taken yet is still there.
    void ended();
    void failed(const QString& why);

private:
    static void onHandoff(GstElement* sink, GstBuffer* buffer, GstPad* pad, SndfileDecoding* self);
    void fail(const QString& why);

    QString m_path;
    LinkedPipeline* m_pipeline = nullptr;
    bool m_started = false;

    // Shared with the streaming thread.
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::vector<float> m_pending;
    bool m_told = false;
    bool m_stopping = false;
};
