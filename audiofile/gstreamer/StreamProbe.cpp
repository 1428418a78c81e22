#include "StreamProbe.h"

#include "Autoplug.h"
#include "DemuxerHold.h"
#include "LinkedPipeline.h"
#include "QueuedRelay.h"

#include <QFile>
#include <QTimer>

#include <gst/gst.h>

#include <cstring>

namespace {

// The pad a stream leaves its element by: parsebin names a stream by a pad
// of its own that stands for that one.
quintptr streamPad(GstPad* pad)
{
    if (!GST_IS_GHOST_PAD(pad))
        return quintptr(pad);
    GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(pad));
    if (!target)
        return quintptr(pad);
    const quintptr id = quintptr(target);
    gst_object_unref(target);
    return id;
}

bool addsPads(GstElement* element)
{
    const GList* templates = gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(element));
    for (const GList* item = templates; item; item = item->next) {
        auto* templ = GST_PAD_TEMPLATE(item->data);
        if (GST_PAD_TEMPLATE_DIRECTION(templ) == GST_PAD_SRC && GST_PAD_TEMPLATE_PRESENCE(templ) != GST_PAD_ALWAYS)
            return true;
    }
    return false;
}

QList<quintptr> sourcePads(GstElement* element)
{
    QList<quintptr> pads;
    GST_OBJECT_LOCK(element);
    for (const GList* item = element->srcpads; item; item = item->next)
        pads << quintptr(item->data);
    GST_OBJECT_UNLOCK(element);
    return pads;
}

} // namespace

// Each in the streaming thread (or the thread setting the pipeline's state)
// that calls it, given the probe's relay: what it finds goes to the probe as
// a queued call, unless the probe has let its pipeline go by then. The calls
// of one thread come in their order, and a stream's later news comes from a thread that its earlier
// news made, or from the same one: so each comes after what it follows.
struct StreamProbeCallbacks
{
    // The element parsebin would put next for a stream: demuxers take it
    // apart as far as they go; anything else (a parser, a decoder) is left
    // out and the stream exposed as the demuxer gives it.
    static gint onSelect(GstElement*, GstPad* pad, GstCaps*, GstElementFactory* factory, QueuedRelay* relay)
    {
        if (!Autoplug::klassHas(factory, "Demux"))
            return Autoplug::Expose;
        const quintptr stream = streamPad(pad);
        relay->post<StreamProbe>([stream](StreamProbe* probe) { probe->demuxerChosen(stream); });
        return Autoplug::Try;
    }

    // A demuxer parsebin puts, before it is linked or started: its streams
    // are heard of from here on.
    static void onElementAdded(GstBin*, GstElement* element, QueuedRelay* relay)
    {
        if (!Autoplug::klassHas(gst_element_get_factory(element), "Demux"))
            return;
        g_signal_connect(element, "pad-added", G_CALLBACK(onDemuxerPad), relay);
        g_signal_connect(element, "pad-removed", G_CALLBACK(onDemuxerPadGone), relay);
        g_signal_connect(element, "no-more-pads", G_CALLBACK(onNoMorePads), relay);
        const quintptr id = quintptr(element);
        const QList<quintptr> pads = sourcePads(element);
        const bool adds = addsPads(element);
        relay->post<StreamProbe>([id, pads, adds](StreamProbe* probe) { probe->demuxerAdded(id, pads, adds); });
    }

    // A demuxer parsebin gave up on (it could not start it) says no more.
    static void onElementRemoved(GstBin*, GstElement* element, QueuedRelay* relay)
    {
        const quintptr id = quintptr(element);
        g_signal_handlers_disconnect_by_data(element, relay);
        relay->post<StreamProbe>([id](StreamProbe* probe) { probe->demuxerDone(id); });
    }

    static void onDemuxerPad(GstElement*, GstPad* pad, QueuedRelay* relay)
    {
        const quintptr id = quintptr(pad);
        relay->post<StreamProbe>([id](StreamProbe* probe) { probe->streamAdded(id); });
    }

    static void onDemuxerPadGone(GstElement*, GstPad* pad, QueuedRelay* relay)
    {
        const quintptr id = quintptr(pad);
        relay->post<StreamProbe>([id](StreamProbe* probe) { probe->streamGone(id); });
    }

    static void onNoMorePads(GstElement* element, QueuedRelay* relay)
    {
        const quintptr id = quintptr(element);
        relay->post<StreamProbe>([id](StreamProbe* probe) { probe->demuxerDone(id); });
    }

    // A stream parsebin exposes, with its first data or its end. It goes to
    // a fake sink, which takes everything as it comes.
    static void onExposed(GstElement* parsebin, GstPad* pad, QueuedRelay* relay)
    {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps)
            caps = gst_pad_query_caps(pad, nullptr);
        const bool audio = Autoplug::isAudio(caps);
        if (caps)
            gst_caps_unref(caps);

        GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(parsebin));
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        if (pipeline && sink) {
            g_object_set(sink, "sync", FALSE, nullptr);
            gst_bin_add(GST_BIN(pipeline), sink);
            gst_element_sync_state_with_parent(sink);
            GstPad* input = gst_element_get_static_pad(sink, "sink");
            gst_pad_link(pad, input);
            gst_object_unref(input);
        } else if (sink) {
            gst_object_unref(sink);
        }
        if (pipeline)
            gst_object_unref(pipeline);

        const quintptr id = streamPad(pad);
        relay->post<StreamProbe>([id, audio](StreamProbe* probe) { probe->streamExposed(id, audio); });
    }

    // A stream of a type no element here takes (nor a demuxer, nor anything
    // else): it is not exposed, but its caps still tell what it is.
    static void onUnknownType(GstElement*, GstPad* pad, GstCaps* caps, QueuedRelay* relay)
    {
        const quintptr id = streamPad(pad);
        const bool audio = Autoplug::isAudio(caps);
        relay->post<StreamProbe>([id, audio](StreamProbe* probe) { probe->streamUnknown(id, audio); });
    }
};

StreamProbe::StreamProbe(const QString& path, QObject* parent)
    : QObject(parent)
    , m_path(path)
    , m_relay(std::make_shared<QueuedRelay>(this))
{
}

StreamProbe::~StreamProbe()
{
    stopPipeline();
}

void StreamProbe::start(int timeoutMs)
{
    if (m_started)
        return;
    m_started = true;
    m_pipeline = new LinkedPipeline(this);
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] { answer(Streams::Unknown); });
    connect(m_pipeline, &LinkedPipeline::failed, this, [this](const QString& why) { answer(Streams::Failed, why); });
    // The whole file has gone by: every stream it has was exposed, unless a
    // demuxer's stream is still on its way.
    connect(m_pipeline, &LinkedPipeline::ended, this,
            [this] { answer(m_exposed > 0 && m_pending.isEmpty() ? Streams::WithoutAudio : Streams::Unknown); });
    GstElement* source = m_pipeline->isValid() ? gst_element_factory_make("filesrc", nullptr) : nullptr;
    GstElement* parsebin = source ? gst_element_factory_make("parsebin", nullptr) : nullptr;
    if (!parsebin) {
        if (source)
            gst_object_unref(source);
        QMetaObject::invokeMethod(this, [this] { finish(Streams::Unknown); }, Qt::QueuedConnection);
        return;
    }
    // Before a demuxer is put in it: FLV's and MP4's demuxers ask once they
    // are, and then tell their streams as they do inside decodebin.
    GST_OBJECT_FLAG_UNSET(parsebin, GST_BIN_FLAG_STREAMS_AWARE);
    g_object_set(source, "location", QFile::encodeName(m_path).constData(), nullptr);
    gst_bin_add_many(GST_BIN(m_pipeline->pipeline()), source, parsebin, nullptr);
    gst_element_link(source, parsebin);
    // parsebin removes its elements as it goes to null, and again wherever
    // its last reference goes: the relay its callbacks and its demuxers'
    // are given outlives it.
    m_pipeline->keepForCallbacks(m_relay);
    QueuedRelay* relay = m_relay.get();
    g_signal_connect(parsebin, "autoplug-select", G_CALLBACK(StreamProbeCallbacks::onSelect), relay);
    g_signal_connect(parsebin, "element-added", G_CALLBACK(StreamProbeCallbacks::onElementAdded), relay);
    g_signal_connect(parsebin, "element-removed", G_CALLBACK(StreamProbeCallbacks::onElementRemoved), relay);
    g_signal_connect(parsebin, "pad-added", G_CALLBACK(StreamProbeCallbacks::onExposed), relay);
    g_signal_connect(parsebin, "unknown-type", G_CALLBACK(StreamProbeCallbacks::onUnknownType), relay);
    m_hold = std::make_shared<DemuxerHold>(parsebin);
    // Its probe runs in the demuxer's thread, which may go on after the
    // answer: the hold goes with the pipeline.
    m_pipeline->keepForCallbacks(m_hold);
    m_timeout->start(timeoutMs);
    if (!m_pipeline->play())
        QMetaObject::invokeMethod(this, [this] { finish(Streams::Unknown); }, Qt::QueuedConnection);
}

// A demuxer is to take `pad` apart: that stream is now the demuxer's
// streams, which may come until it says no more, or until parsebin gives up
// on it.
void StreamProbe::demuxerChosen(quintptr pad)
{
    m_pending.remove(pad);
    ++m_openDemuxers;
}

// A demuxer that has streams of its own from the start (a tag demuxer) adds
// none later and never says no more.
void StreamProbe::demuxerAdded(quintptr element, const QList<quintptr>& pads, bool addsPads)
{
    m_demuxers.insert(element, !addsPads);
    for (quintptr pad : pads)
        m_pending.insert(pad);
    if (!addsPads)
        --m_openDemuxers;
    answerIfWhole();
}

void StreamProbe::demuxerDone(quintptr element)
{
    auto it = m_demuxers.find(element);
    if (it == m_demuxers.end() || it.value())
        return;
    it.value() = true;
    --m_openDemuxers;
    answerIfWhole();
}

void StreamProbe::streamAdded(quintptr pad)
{
    m_pending.insert(pad);
}

void StreamProbe::streamGone(quintptr pad)
{
    m_pending.remove(pad);
    answerIfWhole();
}

void StreamProbe::streamExposed(quintptr pad, bool audio)
{
    m_pending.remove(pad);
    ++m_exposed;
    if (audio)
        m_audio = true;
    else
        ++m_others;
    answerIfWhole();
}

void StreamProbe::streamUnknown(quintptr pad, bool audio)
{
    m_pending.remove(pad);
    if (audio)
        m_audio = true;
    answerIfWhole();
}

void StreamProbe::answerIfWhole()
{
    if (m_openDemuxers > 0 || !m_pending.isEmpty() || (m_exposed == 0 && !m_audio))
        return;
    finish(m_audio ? Streams::WithAudio : Streams::WithoutAudio);
}

void StreamProbe::answer(Streams otherwise, const QString& error)
{
    if (m_audio)
        finish(Streams::WithAudio);
    else
        finish(otherwise, error);
}

void StreamProbe::finish(Streams streams, const QString& error)
{
    if (m_streams != Streams::Pending)
        return;
    m_streams = streams;
    m_error = error;
    m_timeout->stop();
    // The file and the threads go now, not when the probe is deleted.
    stopPipeline();
    emit done();
}

void StreamProbe::stopPipeline()
{
    // A read held back would keep the demuxer's thread, which setting the
    // pipeline to null waits for.
    if (m_hold)
        m_hold->release();
    m_hold.reset();
    // What the streaming threads found must not come after the answer; the
    // pipeline goes without waiting for them.
    m_relay->letGo();
    if (m_pipeline)
        m_pipeline->stop();
}
