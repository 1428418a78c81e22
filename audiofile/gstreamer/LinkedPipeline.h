#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

typedef struct _GstElement GstElement;

// A GStreamer pipeline the program puts together itself, and what its bus
// says of its run brought to the thread that owns it: its end, an element's
// error, and its preroll (every sink holds its first buffer).
//
// The thread that owns it: every function, and its signals are emitted
// there. What an element's own signals call (pad-added, handoff) runs in
// GStreamer's streaming threads, and may run until the pipeline is freed,
// after its owner is gone: whoever connects them gives them data that
// keepForCallbacks() keeps, never the owner itself, and brings what they
// find over with a QueuedRelay.
//
// stop() and the destructor let the pipeline go without waiting for its
// threads: it is set to null and freed on a thread of its own
// (DetachedWork), as soon as its streaming threads end. One held in a read
// that does not come back holds only that thread.
class LinkedPipeline : public QObject
{
    Q_OBJECT
public:
    // An empty pipeline (GStreamer set up first); isValid() is false when
    // GStreamer cannot be.
    explicit LinkedPipeline(QObject* parent = nullptr);
    ~LinkedPipeline() override;

    // False once stopped, too.
    bool isValid() const { return m_pipeline != nullptr; }
    // The pipeline, a bin to add the elements to; owned here, and null once
    // stopped.
    GstElement* pipeline() const { return m_pipeline; }
    // Sets the pipeline playing, or paused for a preroll. False when it
    // refuses at once; otherwise the signals tell the rest.
    bool play();
    bool pause();
    // Keeps `data`, what callbacks of the pipeline's elements are given,
    // until the pipeline is freed. Before that, every handler connected with
    // it to the pipeline or an element in it is disconnected, as the last
    // references to a bin may go in any thread and remove its pads there.
    void keepForCallbacks(std::shared_ptr<void> data);
    // Lets the pipeline go; its signals come no more. Idempotent.
    void stop();

signals:
    void ended();
    void failed(const QString& why);
    void prerolled();

private:
    // What the pipeline's own callbacks share with it, and their code, in
    // LinkedPipeline.cpp.
    struct Shared;
    friend struct LinkedPipelineCallbacks;

    GstElement* m_pipeline = nullptr;
    std::shared_ptr<Shared> m_shared;
    std::vector<std::shared_ptr<void>> m_kept;
};
