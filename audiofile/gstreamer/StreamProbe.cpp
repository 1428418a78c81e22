#include "StreamProbe.h"

#include "DemuxerHold.h"
#include "LinkedPipeline.h"

#include <QFile>
#include <QTimer>

#include <gst/gst.h>

struct StreamProbeFirstBuffer
{
    // In a streaming thread: parsebin lets the data of its streams go once
    // it has exposed every one of them.
    static GstPadProbeReturn call(GstPad*, GstPadProbeInfo*, gpointer data)
    {
        auto* self = static_cast<StreamProbe*>(data);
        if (self->m_audio)
            QMetaObject::invokeMethod(
                self, [self] { self->finish(StreamProbe::Streams::WithAudio); }, Qt::QueuedConnection);
        return GST_PAD_PROBE_REMOVE;
    }
};

StreamProbe::StreamProbe(const QString& path, QObject* parent)
    : QObject(parent)
    , m_path(path)
{
}

StreamProbe::~StreamProbe()
{
    // The pipeline's threads are gone before the members they touch.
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
    connect(m_pipeline, &LinkedPipeline::ended, this, [this] { answer(Streams::Unknown); });
    connect(m_pipeline, &LinkedPipeline::prerolled, this,
            [this] { answer(m_exposed > 0 ? Streams::WithoutAudio : Streams::Unknown); });
    GstElement* source = m_pipeline->isValid() ? gst_element_factory_make("filesrc", nullptr) : nullptr;
    GstElement* parsebin = source ? gst_element_factory_make("parsebin", nullptr) : nullptr;
    if (!parsebin) {
        if (source)
            gst_object_unref(source);
        QMetaObject::invokeMethod(this, [this] { finish(Streams::Unknown); }, Qt::QueuedConnection);
        return;
    }
    g_object_set(source, "location", QFile::encodeName(m_path).constData(), nullptr);
    gst_bin_add_many(GST_BIN(m_pipeline->pipeline()), source, parsebin, nullptr);
    gst_element_link(source, parsebin);
    g_signal_connect(parsebin, "pad-added", G_CALLBACK(onPadAdded), this);
    m_hold = std::make_unique<DemuxerHold>(parsebin);
    m_timeout->start(timeoutMs);
    if (!m_pipeline->pause())
        QMetaObject::invokeMethod(this, [this] { finish(Streams::Unknown); }, Qt::QueuedConnection);
}

// In the streaming thread that exposes the streams. Each gets a queue of its
// own, so that one sink holding its first buffer does not hold back the
// demuxer's other streams.
void StreamProbe::onPadAdded(GstElement* parsebin, GstPad* pad, StreamProbe* self)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const bool audio = caps && !gst_caps_is_empty(caps) && !gst_caps_is_any(caps)
                       && g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
    if (caps)
        gst_caps_unref(caps);

    GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(parsebin));
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (pipeline && queue && sink) {
        g_object_set(sink, "sync", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), queue, sink, nullptr);
        gst_element_link(queue, sink);
        gst_element_sync_state_with_parent(sink);
        gst_element_sync_state_with_parent(queue);
        GstPad* input = gst_element_get_static_pad(queue, "sink");
        gst_pad_link(pad, input);
        gst_object_unref(input);
    } else {
        if (queue)
            gst_object_unref(queue);
        if (sink)
            gst_object_unref(sink);
    }
    if (pipeline)
        gst_object_unref(pipeline);

    if (audio)
        self->m_audio = true;
    else
        ++self->m_others;
    ++self->m_exposed;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, StreamProbeFirstBuffer::call, self, nullptr);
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
    if (m_pipeline)
        m_pipeline->stop();
}
