#pragma once

#include <gst/gst.h>

#include <cstring>

// What the decodings' and the stream probe's "autoplug-select" handlers ask
// of a stream and a factory. Any thread (they run on streaming threads).
namespace Autoplug {

// decodebin's and parsebin's answers to "autoplug-select" (their own
// enumeration, which no header of GStreamer's exports).
enum Select { Try = 0, Expose = 1 };

// Caps that name an audio stream, encoded or raw.
inline bool isAudio(const GstCaps* caps)
{
    return caps && !gst_caps_is_empty(caps) && !gst_caps_is_any(caps)
           && g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
}

// The factory's klass holds the word ("Demux", "Decoder", ...).
inline bool klassHas(GstElementFactory* factory, const char* word)
{
    const gchar* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    return klass && std::strstr(klass, word);
}

}  // namespace Autoplug
