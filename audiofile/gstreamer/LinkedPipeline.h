#pragma once

#include <QObject>
#include <QString>

#include <mutex>
#include <vector>

typedef struct _GstBin GstBin;
typedef struct _GstElement GstElement;

// A GStreamer pipeline the program puts together itself, and what its bus
// says of its run brought to the thread that owns it: its end, an element's
// error, and its preroll (every sink holds its first buffer).
//
// The thread that owns it: every function, and its signals are emitted
// there. What an element's own signals call (pad-added, handoff) runs in
// GStreamer's streaming threads; whoever connects them brings what they find
// over with a queued call. stop() and the destructor set the pipeline to
// null, which waits for those threads, so nothing of the pipeline runs once
// they return: a streaming thread must not be left waiting on its owner then.
class LinkedPipeline : public QObject
{
    Q_OBJECT
public:
    // An empty pipeline (GStreamer set up first); isValid() is false when
    // GStreamer cannot be.
    explicit LinkedPipeline(QObject* parent = nullptr);
    ~LinkedPipeline() override;

    bool isValid() const { return m_pipeline != nullptr; }
    // The pipeline, a bin to add the elements to; owned here.
    GstElement* pipeline() const { return m_pipeline; }
    // Sets the pipeline playing, or paused for a preroll. False when it
    // refuses at once; otherwise the signals tell the rest.
    bool play();
    bool pause();
    // Sets the pipeline to null; its signals come no more. Idempotent.
    void stop();

signals:
    void ended();
    void failed(const QString& why);
    void prerolled();

private:
    static void keep(GstBin* pipeline, GstBin* bin, GstElement* element, LinkedPipeline* self);

    GstElement* m_pipeline = nullptr;
    bool m_stopped = false;
    // Every element that joins the pipeline, at any depth (parsebin plugs
    // its demuxer in a streaming thread), held until stop() has joined the
    // tasks of its pads.
    std::mutex m_keptMutex;
    std::vector<GstElement*> m_kept;
};
