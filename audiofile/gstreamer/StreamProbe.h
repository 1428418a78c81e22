#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class DemuxerHold;
class LinkedPipeline;
class QTimer;
class QueuedRelay;

// Whether a video file or another container holds an audio stream, as
// GStreamer's own demuxers take it apart: parsebin puts the demuxers that
// decodebin would put, and nothing after them, no parser and no decoder;
// each stream a demuxer gives is exposed as it is, once its first data (or
// its end) comes, and goes to a fake sink. The pipeline plays, so that no
// stream holds back another one's data.
//
// The answer comes once the list of streams is whole: every demuxer put has
// said it has no more streams, and every stream it gave is exposed (or taken
// apart further, or of no type known here). That is what decodebin, which
// decodes the file afterwards, sees of it too. Without that, a file whose
// demuxer adds its streams as their first data comes (FLV) was answered on
// the streams exposed so far, and an FLV whose first video frame comes
// before its first audio was called without audio. parsebin marks itself
// aware of stream collections, which keeps FLV's demuxer from ever saying
// it has no more streams; the probe's parsebin does not.
//
// A file with a stream of audio (a stream of no known type whose caps say
// audio among them) answers WithAudio, any other WithoutAudio. A file
// GStreamer cannot take apart (its demuxer gives up on it, or it is no
// container at all) answers Failed, as soon as the demuxer tells; one whose
// list is not whole within the time given answers WithAudio if an audio
// stream was exposed by then, else Unknown; the end of the whole file
// answers with what was exposed. The demuxer's reads wait until parsebin has
// set it up (DemuxerHold), or its error could go unheard.
//
// No parser is put, which also keeps parsebin's own race away: parsebin
// exposes a parser's source pad whose caps are not fixed yet from whichever
// thread completes its list, and frees the record it keeps of that pad
// there, while the parser's own thread may be reading it in parsebin's probe
// on the pad (a use after free that took the whole program down now and
// then).
//
// Asked before a file goes to QtMultimedia: a video without an audio track
// would end "Cannot decode" there as if it were broken, or wait for the
// decoder's stall time (FLV).
//
// GUI thread (the thread that owns it): every function, and done() is
// emitted there, once, never from start() itself. What GStreamer's
// streaming threads find comes to it as queued calls (QueuedRelay). The
// answer, and deleting it, let the pipeline go without waiting for those
// threads (LinkedPipeline).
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
    // GStreamer's callbacks, in StreamProbe.cpp.
    friend struct StreamProbeCallbacks;

    // What the streaming threads found, on the owner's thread. Pads and
    // elements are told by their addresses alone, never used here.
    void demuxerChosen(quintptr pad);
    void demuxerAdded(quintptr element, const QList<quintptr>& pads, bool addsPads);
    void demuxerDone(quintptr element);
    void streamAdded(quintptr pad);
    void streamGone(quintptr pad);
    void streamExposed(quintptr pad, bool audio);
    void streamUnknown(quintptr pad, bool audio);
    // The answer once the list of streams is whole.
    void answerIfWhole();
    // The answer when the probe can wait no longer: audio among the streams
    // exposed, or else `otherwise`.
    void answer(Streams otherwise, const QString& error = QString());
    void finish(Streams streams, const QString& error = QString());
    void stopPipeline();

    QString m_path;
    // What the streaming threads find comes through it.
    std::shared_ptr<QueuedRelay> m_relay;
    LinkedPipeline* m_pipeline = nullptr;
    std::shared_ptr<DemuxerHold> m_hold;
    QTimer* m_timeout = nullptr;
    Streams m_streams = Streams::Pending;
    QString m_error;
    bool m_started = false;
    // Demuxers chosen or put that may still add streams.
    int m_openDemuxers = 0;
    // The demuxers put: whether each has said it has no more streams.
    QHash<quintptr, bool> m_demuxers;
    // Streams a demuxer gave that are not exposed, taken apart further or
    // known to be of no type yet.
    QSet<quintptr> m_pending;
    int m_exposed = 0;
    int m_others = 0;
    bool m_audio = false;
};
