#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class DemuxerHold;
class LinkedPipeline;
class QTimer;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// Whether a video file or another container holds an audio stream, as
// GStreamer's own demuxers take it apart: parsebin puts the demuxers and
// parsers decodebin would put, and no decoder, and exposes every stream of
// the file at once when the demuxer has found them all; each goes to a
// queue and a fake sink, and the pipeline prerolls once every stream holds
// its first buffer. A file with a stream of audio answers as soon as the
// list of its streams is whole (the first buffer of any stream, which
// parsebin lets go only once it has exposed them all); a preroll without
// one is a file without audio. A file GStreamer cannot take apart (its
// demuxer gives up on it, or it is no container at all) answers Failed, as
// soon as the demuxer tells; one that takes longer than the time given
// answers Unknown. The demuxer's reads wait until parsebin has set it up
// (DemuxerHold), or its error could go unheard.
//
// Asked before a file goes to QtMultimedia: a video without an audio track
// would end "Cannot decode" there as if it were broken, or wait for the
// decoder's stall time (FLV).
//
// GUI thread (the thread that owns it): every function, and done() is
// emitted there, once, never from start() itself. Deleting it stops it.
class StreamProbe : public QObject
{
    Q_OBJECT
public:
    enum class Streams { Pending, Unknown, WithAudio, WithoutAudio, Failed };

    explicit StreamProbe(const QString& path, QObject* parent = nullptr);
    ~StreamProbe() override;

    void start(int timeoutMs);
    Streams streams() const { return m_streams; }
    // Whether the file holds streams other than audio (video, subtitles,
    // pictures), as far as they were exposed before the answer.
    bool hasOtherStreams() const { return m_others > 0; }
    // GStreamer's words when it Failed, for the log.
    QString errorText() const { return m_error; }

signals:
    void done();

private:
    static void onPadAdded(GstElement* parsebin, GstPad* pad, StreamProbe* self);
    // GStreamer's callback on the first buffer of a stream, in StreamProbe.cpp.
    friend struct StreamProbeFirstBuffer;
    // The answer once every stream is exposed, or the probe can wait no
    // longer: audio among them, or else `otherwise`.
    void answer(Streams otherwise, const QString& error = QString());
    void finish(Streams streams, const QString& error = QString());
    void stopPipeline();

    QString m_path;
    LinkedPipeline* m_pipeline = nullptr;
    std::unique_ptr<DemuxerHold> m_hold;
    QTimer* m_timeout = nullptr;
    Streams m_streams = Streams::Pending;
    QString m_error;
    bool m_started = false;
    // Written by the streaming threads, read on the GUI thread.
    std::atomic<int> m_exposed{0};
    std::atomic<int> m_others{0};
    std::atomic<bool> m_audio{false};
};
