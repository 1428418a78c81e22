#include "LinkedPipeline.h"

#include "GstSetup.h"

#include <QCoreApplication>

#include <gst/gst.h>

namespace {

// Called in whichever thread posts the message, GStreamer's streaming
// threads mostly: each message the owner needs goes over as a queued call,
// which Qt drops if the owner is gone by then. Nothing else reads this bus.
GstBusSyncReply relay(GstBus*, GstMessage* message, gpointer data)
{
    auto* self = static_cast<LinkedPipeline*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        QMetaObject::invokeMethod(self, &LinkedPipeline::ended, Qt::QueuedConnection);
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString why = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("an error");
        g_clear_error(&error);
        QMetaObject::invokeMethod(self, [self, why] { emit self->failed(why); }, Qt::QueuedConnection);
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        // The pipeline's own: a bin inside it may end its own state change
        // earlier.
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(self->pipeline()))
            QMetaObject::invokeMethod(self, &LinkedPipeline::prerolled, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    // A sync handler that drops a message owns it. Kept, each message would
    // hold its source, the pipeline's elements and the pipeline itself among
    // them: the whole pipeline would outlive its last unref.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void stopTask(const GValue* pad, gpointer)
{
    gst_pad_stop_task(GST_PAD(g_value_get_object(pad)));
}

} // namespace

LinkedPipeline::LinkedPipeline(QObject* parent)
    : QObject(parent)
{
    if (!GstSetup::ensure())
        return;
    m_pipeline = gst_pipeline_new(nullptr);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, relay, this, nullptr);
    gst_object_unref(bus);
    g_signal_connect(m_pipeline, "deep-element-added", G_CALLBACK(keep), this);
}

// In whichever thread adds the element.
void LinkedPipeline::keep(GstBin*, GstBin*, GstElement* element, LinkedPipeline* self)
{
    std::lock_guard<std::mutex> lock(self->m_keptMutex);
    self->m_kept.push_back(GST_ELEMENT(gst_object_ref(element)));
}

LinkedPipeline::~LinkedPipeline()
{
    stop();
    if (m_pipeline)
        gst_object_unref(m_pipeline);
}

bool LinkedPipeline::play()
{
    return m_pipeline && !m_stopped && gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool LinkedPipeline::pause()
{
    return m_pipeline && !m_stopped && gst_element_set_state(m_pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

void LinkedPipeline::stop()
{
    if (!m_pipeline || m_stopped)
        return;
    m_stopped = true;
    // Waits for the streaming threads; a message they post meanwhile comes
    // to a queued call that is dropped below.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    // Ogg's demuxer in pull mode may start its streaming task afresh, from
    // that very task, while the state change deactivates its pad: the new
    // task outlives the change, on a demuxer parsebin has already let go.
    // Were that task's thread to drop the pad's last reference, the pad would
    // be freed under it. Held here, each element goes only once its pads'
    // tasks are joined, in this thread.
    g_signal_handlers_disconnect_by_data(m_pipeline, this);
    std::vector<GstElement*> kept;
    {
        std::lock_guard<std::mutex> lock(m_keptMutex);
        kept.swap(m_kept);
    }
    for (GstElement* element : kept) {
        GstIterator* pads = gst_element_iterate_pads(element);
        gst_iterator_foreach(pads, stopTask, nullptr);
        gst_iterator_free(pads);
        gst_object_unref(element);
    }
    // Calls already queued from the run must not come after stop().
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}
