#include "AudioStreamDecoding.h"

#include "Autoplug.h"
#include "DecodingLink.h"

#include <gst/gst.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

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

bool isDemuxer(GstElement* element)
{
    GstElementFactory* factory = element ? gst_element_get_factory(element) : nullptr;
    return factory && Autoplug::klassHas(factory, "Demux");
}

// The sink pad inside an element that feeds its source pad `pad` (a
// multiqueue's sink_N for its src_N, a parser's only sink pad). Held; null
// when there is none.
GstPad* inputOf(GstPad* pad)
{
    GstIterator* links = gst_pad_iterate_internal_links(pad);
    if (!links)
        return nullptr;
    GstPad* input = nullptr;
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(links, &item) == GST_ITERATOR_OK)
        input = GST_PAD(gst_object_ref(g_value_get_object(&item)));
    g_value_unset(&item);
    gst_iterator_free(links);
    return input;
}

// The source pad of the demuxer that a stream leaves, found from a pad of
// that stream further down (decodebin's own pad for it, which stands for a
// parser's or the multiqueue's after the demuxer); null when no demuxer
// lies upstream. Held.
GstPad* demuxerPadOf(GstPad* pad)
{
    GstPad* at = GST_IS_GHOST_PAD(pad) ? gst_ghost_pad_get_target(GST_GHOST_PAD(pad))
                                        : GST_PAD(gst_object_ref(pad));
    // A stream passes a queue and a parser or two before its decoder.
    for (int step = 0; at && step < 8; ++step) {
        GstElement* element = gst_pad_get_parent_element(at);
        const bool demuxer = isDemuxer(element);
        if (element)
            gst_object_unref(element);
        if (demuxer)
            return at;
        GstPad* input = element ? inputOf(at) : nullptr;
        gst_object_unref(at);
        at = input ? gst_pad_get_peer(input) : nullptr;
        if (input)
            gst_object_unref(input);
    }
    if (at)
        gst_object_unref(at);
    return nullptr;
}

// Whether some audio decoder of this machine takes these caps, or they need
// none.
bool decodable(GstCaps* caps)
{
    if (gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-raw"))
        return true;
    GList* decoders = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_MARGINAL);
    GList* taking = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
    const bool any = taking != nullptr;
    gst_plugin_feature_list_free(taking);
    gst_plugin_feature_list_free(decoders);
    return any;
}

// The stream of audio that playbin plays of those a demuxer gives: decodebin
// puts the decoded streams in the order of their stream ids, and playbin
// takes the first. Of the demuxer's streams of audio now (a chained file's
// earlier part has gone by the time its next part is decoded), the one with
// the lowest id that a decoder here takes; null when none is.
GstPad* keptStreamOf(GstElement* demuxer)
{
    GstPad* kept = nullptr;
    gchar* keptId = nullptr;
    GstIterator* pads = gst_element_iterate_src_pads(demuxer);
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(pads, &item)) {
        case GST_ITERATOR_OK: {
            auto* pad = GST_PAD(g_value_get_object(&item));
            GstCaps* caps = gst_pad_get_current_caps(pad);
            if (Autoplug::isAudio(caps) && decodable(caps)) {
                gchar* id = gst_pad_get_stream_id(pad);
                // As decodebin sorts: a stream without an id after those with one.
                if (!kept || (id && (!keptId || std::strcmp(id, keptId) < 0))) {
                    if (kept)
                        gst_object_unref(kept);
                    g_free(keptId);
                    kept = GST_PAD(gst_object_ref(pad));
                    keptId = id;
                } else {
                    g_free(id);
                }
            }
            if (caps)
                gst_caps_unref(caps);
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC:
            if (kept)
                gst_object_unref(kept);
            kept = nullptr;
            g_free(keptId);
            keptId = nullptr;
            gst_iterator_resync(pads);
            break;
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    g_free(keptId);
    return kept;
}

// Whether the stream of audio that `pad` carries is the one to decode: the
// demuxer's kept stream, or any stream that leaves no demuxer.
bool isKeptStream(GstPad* pad)
{
    GstPad* stream = demuxerPadOf(pad);
    if (!stream)
        return true;
    GstElement* demuxer = gst_pad_get_parent_element(stream);
    GstPad* kept = demuxer ? keptStreamOf(demuxer) : nullptr;
    const bool keep = !kept || kept == stream;
    if (kept)
        gst_object_unref(kept);
    if (demuxer)
        gst_object_unref(demuxer);
    gst_object_unref(stream);
    return keep;
}

} // namespace

// What decodebin's callbacks share, kept until the pipeline is freed.
struct AudioStreamLink
{
    std::shared_ptr<DecodingLink> decoding;
    GstBin* pipeline = nullptr;
    GstElement* output = nullptr;
    // The decoded audio's pad, linked to the output.
    std::atomic<GstPad*> audioPad{nullptr};
};

// Each in the streaming thread that calls it.
struct AudioStreamCallbacks
{
    // The element decodebin would plug next for a stream: a stream that is
    // not audio is taken apart by demuxers as far as they go, and then
    // handed on as it is, without its parser or decoder. Of several streams
    // of audio only the one that is kept gets a decoder; the others are
    // handed on parsed, as that costs next to nothing. By the time a stream
    // is parsed far enough for its decoder, its demuxer has added every
    // stream of the part it is in, so the one kept is known then.
    static gint onSelect(GstElement*, GstPad* pad, GstCaps* caps, GstElementFactory* factory, AudioStreamLink*)
    {
        if (Autoplug::klassHas(factory, "Demux"))
            return Autoplug::Try;
        if (!Autoplug::isAudio(caps))
            return Autoplug::Expose;
        if (Autoplug::klassHas(factory, "Decoder") && !isKeptStream(pad))
            return Autoplug::Expose;
        return Autoplug::Try;
    }

    // Where a stream that is not decoded goes. Not asynchronous: a stream
    // that never brings a buffer must not keep the pipeline from playing.
    static void discard(AudioStreamLink* self, GstPad* pad)
    {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        if (!sink)
            return;
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(self->pipeline, sink);
        gst_element_sync_state_with_parent(sink);
        GstPad* input = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, input);
        gst_object_unref(input);
    }

    static void onPadAdded(GstElement*, GstPad* pad, AudioStreamLink* self)
    {
        GstPad* none = nullptr;
        if (isRawAudio(pad) && self->audioPad.compare_exchange_strong(none, pad)) {
            GstPad* input = gst_element_get_static_pad(self->output, "sink");
            const GstPadLinkReturn linked = gst_pad_link(pad, input);
            gst_object_unref(input);
            if (linked != GST_PAD_LINK_OK)
                self->decoding->fail(QStringLiteral("cannot link the decoded audio (%1)").arg(int(linked)));
            return;
        }
        discard(self, pad);
    }

    // decodebin removes a part's pads when a chained file moves on to its
    // next part: the next part's audio takes the output.
    static void onPadRemoved(GstElement*, GstPad* pad, AudioStreamLink* self)
    {
        GstPad* was = pad;
        self->audioPad.compare_exchange_strong(was, nullptr);
    }

    static void onUnknownType(GstElement*, GstPad*, GstCaps* caps, AudioStreamLink* self)
    {
        if (Autoplug::isAudio(caps))
            self->decoding->missingDecoder = true;
    }

    // Every stream of this part is exposed. Without one of decoded audio
    // the output's sink would wait for ever for its first buffer, and with
    // it the pipeline's end.
    static void onNoMorePads(GstElement*, AudioStreamLink* self)
    {
        if (self->audioPad.load())
            return;
        if (self->decoding->missingDecoder.load())
            self->decoding->fail(QStringLiteral("missing a plug-in: no decoder for the audio stream"));
        else
            self->decoding->end();
    }
};

AudioStreamDecoding::AudioStreamDecoding(const QString& path, QObject* parent)
    : LinkedDecoding(path, parent)
{
}

QString AudioStreamDecoding::linkDecoder(GstBin* pipeline, GstElement* file, GstElement* output)
{
    GstElement* decodebin = addElement(pipeline, "decodebin");
    if (!decodebin)
        return QStringLiteral("no GStreamer element decodebin");
    auto shared = std::make_shared<AudioStreamLink>();
    shared->decoding = link();
    shared->pipeline = pipeline;
    shared->output = output;
    // decodebin removes its pads as it goes to null, and again wherever its
    // last reference goes: its callbacks' link outlives it.
    keepForCallbacks(shared);
    AudioStreamLink* data = shared.get();
    g_signal_connect(decodebin, "autoplug-select", G_CALLBACK(AudioStreamCallbacks::onSelect), data);
    g_signal_connect(decodebin, "pad-added", G_CALLBACK(AudioStreamCallbacks::onPadAdded), data);
    g_signal_connect(decodebin, "pad-removed", G_CALLBACK(AudioStreamCallbacks::onPadRemoved), data);
    g_signal_connect(decodebin, "unknown-type", G_CALLBACK(AudioStreamCallbacks::onUnknownType), data);
    g_signal_connect(decodebin, "no-more-pads", G_CALLBACK(AudioStreamCallbacks::onNoMorePads), data);
    if (!gst_element_link(file, decodebin))
        return QStringLiteral("cannot link filesrc to decodebin");
    return {};
}
