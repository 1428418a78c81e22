#include "AudioStreamDecoding.h"

#include <gst/gst.h>

#include <cstring>

namespace {

// decodebin's answers to "autoplug-select" (its own enumeration, which no
// header of GStreamer's exports).
enum AutoplugSelect { AutoplugTry = 0, AutoplugExpose = 1 };

bool isAudio(const GstCaps* caps)
{
    return caps && !gst_caps_is_empty(caps) && !gst_caps_is_any(caps)
           && g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
}

bool isRawAudio(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const bool raw = caps && !gst_caps_is_empty(caps) && !gst_caps_is_any(caps)
                     && gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-raw");
    if (caps)
        gst_caps_unref(caps);
    return raw;
}

} // namespace

// Each in the streaming thread that calls it.
struct AudioStreamCallbacks
{
    // The element decodebin would plug next for a stream: a stream that is
    // not audio is taken apart by demuxers as far as they go, and then
    // handed on as it is, without its parser or decoder.
    static gint onSelect(GstElement*, GstPad*, GstCaps* caps, GstElementFactory* factory, AudioStreamDecoding*)
    {
        const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        const bool demuxer = klass && std::strstr(klass, "Demux");
        return isAudio(caps) || demuxer ? AutoplugTry : AutoplugExpose;
    }

    // Where a stream that is not decoded goes. Not asynchronous: a stream
    // that never brings a buffer must not keep the pipeline from playing.
    static void discard(AudioStreamDecoding* self, GstPad* pad)
    {
        GstElement* sink = AudioStreamDecoding::addElement(self->m_pipeline, "fakesink");
        if (!sink)
            return;
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_element_sync_state_with_parent(sink);
        GstPad* input = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, input);
        gst_object_unref(input);
    }

    static void onPadAdded(GstElement*, GstPad* pad, AudioStreamDecoding* self)
    {
        GstPad* none = nullptr;
        if (isRawAudio(pad) && self->m_audioPad.compare_exchange_strong(none, pad)) {
            GstPad* input = gst_element_get_static_pad(self->m_output, "sink");
            const GstPadLinkReturn linked = gst_pad_link(pad, input);
            gst_object_unref(input);
            if (linked != GST_PAD_LINK_OK)
                self->fail(QStringLiteral("cannot link the decoded audio (%1)").arg(int(linked)));
            return;
        }
        discard(self, pad);
    }

    // decodebin removes a part's pads when a chained file moves on to its
    // next part: the next part's audio takes the output.
    static void onPadRemoved(GstElement*, GstPad* pad, AudioStreamDecoding* self)
    {
        GstPad* was = pad;
        self->m_audioPad.compare_exchange_strong(was, nullptr);
    }

    static void onUnknownType(GstElement*, GstPad*, GstCaps* caps, AudioStreamDecoding* self)
    {
        if (isAudio(caps))
            self->noteMissingDecoder();
    }

    // Every stream of this part is exposed. Without one of decoded audio
    // the output's sink would wait for ever for its first buffer, and with
    // it the pipeline's end.
    static void onNoMorePads(GstElement*, AudioStreamDecoding* self)
    {
        if (self->m_audioPad.load())
            return;
        if (self->missingDecoder())
            self->fail(QStringLiteral("missing a plug-in: no decoder for the audio stream"));
        else
            self->end();
    }
};

AudioStreamDecoding::AudioStreamDecoding(const QString& path, QObject* parent)
    : LinkedDecoding(path, parent)
{
}

AudioStreamDecoding::~AudioStreamDecoding()
{
    stop();
    if (m_decodebin) {
        g_signal_handlers_disconnect_by_data(m_decodebin, this);
        gst_object_unref(m_decodebin);
    }
}

QString AudioStreamDecoding::linkDecoder(GstBin* pipeline, GstElement* file, GstElement* output)
{
    GstElement* decodebin = addElement(pipeline, "decodebin");
    if (!decodebin)
        return QStringLiteral("no GStreamer element decodebin");
    m_pipeline = pipeline;
    m_decodebin = GST_ELEMENT(gst_object_ref(decodebin));
    m_output = output;
    g_signal_connect(decodebin, "autoplug-select", G_CALLBACK(AudioStreamCallbacks::onSelect), this);
    g_signal_connect(decodebin, "pad-added", G_CALLBACK(AudioStreamCallbacks::onPadAdded), this);
    g_signal_connect(decodebin, "pad-removed", G_CALLBACK(AudioStreamCallbacks::onPadRemoved), this);
    g_signal_connect(decodebin, "unknown-type", G_CALLBACK(AudioStreamCallbacks::onUnknownType), this);
    g_signal_connect(decodebin, "no-more-pads", G_CALLBACK(AudioStreamCallbacks::onNoMorePads), this);
    if (!gst_element_link(file, decodebin))
        return QStringLiteral("cannot link filesrc to decodebin");
    return {};
}
