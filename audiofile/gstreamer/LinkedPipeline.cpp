#include "LinkedPipeline.h"

#include "DetachedWork.h"
#include "GstSetup.h"
#include "QueuedRelay.h"

#include <gst/gst.h>

#include <mutex>

struct LinkedPipeline::Shared
{
    explicit Shared(LinkedPipeline* owner)
        : relay(owner)
    {
    }

    QueuedRelay relay;
    // Told apart from the elements in it by its address alone.
    GstElement* pipeline = nullptr;
    // Every element that joins the pipeline, at any depth (parsebin plugs
    // its demuxer in a streaming thread), held until the tasks of its pads
    // are joined.
    std::mutex elementsMutex;
    std::vector<GstElement*> elements;
};

struct LinkedPipelineCallbacks
{
    using Shared = LinkedPipeline::Shared;

    // Called in whichever thread posts the message, GStreamer's streaming
    // threads mostly: each message the owner needs goes over through the relay.
    // Nothing else reads this bus.
    static GstBusSyncReply relay(GstBus*, GstMessage* message, gpointer data)
    {
        auto* shared = static_cast<Shared*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            shared->relay.post<LinkedPipeline>([](LinkedPipeline* owner) { emit owner->ended(); });
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const QString why = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("an error");
            g_clear_error(&error);
            shared->relay.post<LinkedPipeline>([why](LinkedPipeline* owner) { emit owner->failed(why); });
            break;
        }
        case GST_MESSAGE_ASYNC_DONE:
            // The pipeline's own: a bin inside it may end its own state change
            // earlier.
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(shared->pipeline))
                shared->relay.post<LinkedPipeline>([](LinkedPipeline* owner) { emit owner->prerolled(); });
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

    // In whichever thread adds the element.
    static void keep(GstBin*, GstBin*, GstElement* element, Shared* shared)
    {
        std::lock_guard<std::mutex> lock(shared->elementsMutex);
        shared->elements.push_back(GST_ELEMENT(gst_object_ref(element)));
    }

    static void stopTask(const GValue* pad, gpointer)
    {
        gst_pad_stop_task(GST_PAD(g_value_get_object(pad)));
    }

    // On a thread of its own: waits for the streaming threads, however long a
    // read holds one, and frees the pipeline, every element that joined it, and
    // what their callbacks were given.
    static void tearDown(GstElement* pipeline, std::shared_ptr<Shared> shared, std::vector<std::shared_ptr<void>> kept)
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        g_signal_handlers_disconnect_by_data(pipeline, shared.get());
        std::vector<GstElement*> elements;
        {
            std::lock_guard<std::mutex> lock(shared->elementsMutex);
            elements.swap(shared->elements);
        }
        // Ogg's demuxer in pull mode may start its streaming task afresh, from
        // that very task, while the state change deactivates its pad: the new
        // task outlives the change, on a demuxer parsebin has already let go.
        // Were that task's thread to drop the pad's last reference, the pad would
        // be freed under it. Held here, each element goes only once its pads'
        // tasks are joined, in this thread.
        for (GstElement* element : elements) {
            GstIterator* pads = gst_element_iterate_pads(element);
            gst_iterator_foreach(pads, stopTask, nullptr);
            gst_iterator_free(pads);
        }
        // No thread of the pipeline's runs now; what the callbacks were given
        // must not be reached once it is gone, wherever the last reference to
        // an element goes.
        for (const std::shared_ptr<void>& data : kept) {
            g_signal_handlers_disconnect_by_data(pipeline, data.get());
            for (GstElement* element : elements)
                g_signal_handlers_disconnect_by_data(element, data.get());
        }
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        for (GstElement* element : elements)
            gst_object_unref(element);
        gst_object_unref(pipeline);
    }
};

LinkedPipeline::LinkedPipeline(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>(this))
{
    if (!GstSetup::ensure())
        return;
    m_pipeline = gst_pipeline_new(nullptr);
    m_shared->pipeline = m_pipeline;
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, LinkedPipelineCallbacks::relay, m_shared.get(), nullptr);
    gst_object_unref(bus);
    g_signal_connect(m_pipeline, "deep-element-added", G_CALLBACK(LinkedPipelineCallbacks::keep), m_shared.get());
}

LinkedPipeline::~LinkedPipeline()
{
    stop();
}

bool LinkedPipeline::play()
{
    return m_pipeline && gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool LinkedPipeline::pause()
{
    return m_pipeline && gst_element_set_state(m_pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

void LinkedPipeline::keepForCallbacks(std::shared_ptr<void> data)
{
    if (m_pipeline && data)
        m_kept.push_back(std::move(data));
}

void LinkedPipeline::stop()
{
    m_shared->relay.letGo();
    GstElement* pipeline = std::exchange(m_pipeline, nullptr);
    if (!pipeline)
        return;
    DetachedWork::start([pipeline, shared = m_shared, kept = std::move(m_kept)]() mutable {
        LinkedPipelineCallbacks::tearDown(pipeline, std::move(shared), std::move(kept));
    });
    m_kept.clear();
}
