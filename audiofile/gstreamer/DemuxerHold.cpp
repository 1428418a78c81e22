#include "DemuxerHold.h"

#include <gst/gst.h>

struct DemuxerHoldCallbacks
{
    // In the thread that reads: OK keeps it waiting until the probe goes,
    // PASS lets the read through.
    static GstPadProbeReturn onPull(GstPad*, GstPadProbeInfo*, gpointer data)
    {
        auto* self = static_cast<DemuxerHold*>(data);
        return g_thread_self() == self->m_setupThread.load() ? GST_PAD_PROBE_PASS : GST_PAD_PROBE_OK;
    }

    static void onElementAdded(GstBin*, GstElement*, DemuxerHold* self)
    {
        GThread* none = nullptr;
        self->m_setupThread.compare_exchange_strong(none, g_thread_self());
    }

    static void onHaveType(GstElement*, guint, GstCaps*, DemuxerHold* self) { self->release(); }
};

DemuxerHold::DemuxerHold(GstElement* parsebin)
    : m_parsebin(GST_ELEMENT(gst_object_ref(parsebin)))
{
    // parsebin's own name for it.
    m_typefind = gst_bin_get_by_name(GST_BIN(parsebin), "typefind");
    if (!m_typefind)
        return;
    m_typefound = gst_element_get_static_pad(m_typefind, "src");
    if (!m_typefound)
        return;
    // parsebin adds the demuxer to itself in the thread that sets it up,
    // before it starts it.
    g_signal_connect(parsebin, "element-added", G_CALLBACK(DemuxerHoldCallbacks::onElementAdded), this);
    // After every other handler: parsebin's setup is over when this runs.
    g_signal_connect_after(m_typefind, "have-type", G_CALLBACK(DemuxerHoldCallbacks::onHaveType), this);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_probe = gst_pad_add_probe(m_typefound, GstPadProbeType(GST_PAD_PROBE_TYPE_PULL | GST_PAD_PROBE_TYPE_BLOCK),
                                DemuxerHoldCallbacks::onPull, this, nullptr);
}

DemuxerHold::~DemuxerHold()
{
    release();
    // By its data, not its ids: the pipeline's teardown may have let them go
    // already (LinkedPipeline::keepForCallbacks).
    if (m_typefind)
        g_signal_handlers_disconnect_by_data(m_typefind, this);
    g_signal_handlers_disconnect_by_data(m_parsebin, this);
    if (m_typefound)
        gst_object_unref(m_typefound);
    if (m_typefind)
        gst_object_unref(m_typefind);
    gst_object_unref(m_parsebin);
}

void DemuxerHold::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_probe == 0)
        return;
    // Wakes a read held meanwhile.
    gst_pad_remove_probe(m_typefound, m_probe);
    m_probe = 0;
}

