#include "SndfileDecoding.h"

#include "GstFileType.h"

#include <gst/gst.h>

#include <cstdlib>

namespace {

// sfdec reads 1024 frames at a time into a buffer of 1024 frames and hands
// the buffer on whole, also when fewer were left to read: the end of its
// last buffer is memory nothing wrote, which would be heard after the file's
// end. The buffer's duration is what it read; the rest goes.
GstPadProbeReturn trimToDuration(GstPad* pad, GstPadProbeInfo* info, gpointer)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || !GST_BUFFER_DURATION_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        return GST_PAD_PROBE_OK;
    const GstStructure* format = gst_caps_get_structure(caps, 0);
    int rate = 0;
    int channels = 0;
    // S16LE, S32LE, F32LE ...: the width follows the letter.
    const gchar* name = gst_structure_get_string(format, "format");
    const int bits = name && name[0] ? std::atoi(name + 1) : 0;
    const bool known = gst_structure_get_int(format, "rate", &rate) && gst_structure_get_int(format, "channels", &channels)
                       && rate > 0 && channels > 0 && bits > 0 && bits % 8 == 0;
    gst_caps_unref(caps);
    if (!known)
        return GST_PAD_PROBE_OK;
    const guint64 frames = gst_util_uint64_scale_round(GST_BUFFER_DURATION(buffer), guint64(rate), GST_SECOND);
    const gsize bytes = gsize(frames) * gsize(channels) * gsize(bits / 8);
    if (bytes < gst_buffer_get_size(buffer)) {
        buffer = gst_buffer_make_writable(buffer);
        gst_buffer_resize(buffer, 0, gssize(bytes));
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

bool SndfileDecoding::takes(const GstFileType& type)
{
    return type.firstElement == "sfdec";
}

SndfileDecoding::SndfileDecoding(const QString& path, QObject* parent)
    : LinkedDecoding(path, parent)
{
}

QString SndfileDecoding::linkDecoder(GstBin* pipeline, GstElement* file, GstElement* output)
{
    GstElement* decoder = addElement(pipeline, "sfdec");
    if (!decoder)
        return QStringLiteral("no GStreamer element sfdec");
    GstPad* decoded = gst_element_get_static_pad(decoder, "src");
    gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, trimToDuration, nullptr, nullptr);
    gst_object_unref(decoded);
    if (!gst_element_link(file, decoder) || !gst_element_link(decoder, output))
        return QStringLiteral("cannot link sfdec");
    return {};
}
