#pragma once

#include <atomic>
#include <mutex>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GThread GThread;

// Keeps the demuxer that parsebin puts after its type finder from reading
// the file until parsebin has finished setting it up.
//
// parsebin filters the errors of an element while it sets it up: what the
// element posts before parsebin is done is dropped, so that a failed try
// can give way to the next element. A demuxer that pulls starts its own
// thread as it is set up, and on a file it cannot take apart (a cut FLV
// head, a WMV with a broken header) that thread posts its error and stops at
// once, often before parsebin is done with it. The error is then dropped,
// parsebin posts nothing in its place, and the pipeline neither prerolls nor
// fails: whoever waits for it waits for ever. Held until the type finder's
// handlers of "have-type" (parsebin's setup among them) have returned, the
// demuxer's first read, and so its error, comes after: the bus hears it.
//
// Only reads from other threads than parsebin's own are held: a demuxer that
// reads while it is being set up reads in parsebin's thread, which would
// otherwise wait for itself.
//
// Made and released on the pipeline's owner's thread; the pipeline must not
// be set to null while a read is held, so release() comes first (the
// destructor releases too). Its probe may still be running in the demuxer's
// thread then: it goes with the pipeline (LinkedPipeline::keepForCallbacks),
// on whichever thread drops it last. Without a type finder in parsebin
// (another version of GStreamer) nothing is held.
class DemuxerHold
{
public:
    // Before the pipeline leaves the null state.
    explicit DemuxerHold(GstElement* parsebin);
    ~DemuxerHold();
    DemuxerHold(const DemuxerHold&) = delete;
    DemuxerHold& operator=(const DemuxerHold&) = delete;

    // Lets the held reads go on and holds none after. Any thread;
    // idempotent.
    void release();

private:
    // GStreamer's callbacks, in DemuxerHold.cpp.
    friend struct DemuxerHoldCallbacks;

    GstElement* m_parsebin = nullptr;
    GstElement* m_typefind = nullptr;
    GstPad* m_typefound = nullptr; // the type finder's source pad
    std::mutex m_mutex;
    unsigned long m_probe = 0; // with m_mutex
    // The thread in which parsebin sets the demuxer up.
    std::atomic<GThread*> m_setupThread{nullptr};
};
