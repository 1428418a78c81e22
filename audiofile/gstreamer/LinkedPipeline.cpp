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
    // Calls already queued from the run must not come after stop().
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}
