#include "GstFileType.h"

#include "GstSetup.h"

#include <QFile>

#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>

#include <cstring>

namespace {

// The factories decodebin may put to a type, best first: decoders, demuxers,
// parsers and the like, of at least marginal rank.
QByteArray firstElementFor(GstCaps* caps)
{
    GList* decodable = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODABLE, GST_RANK_MARGINAL);
    GList* taking = gst_element_factory_list_filter(decodable, caps, GST_PAD_SINK, FALSE);
    taking = g_list_sort(taking, gst_plugin_feature_rank_compare_func);
    QByteArray name;
    if (taking)
        name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(taking->data));
    gst_plugin_feature_list_free(taking);
    gst_plugin_feature_list_free(decodable);
    return name;
}

bool isDemuxer(const QByteArray& element)
{
    if (element.isEmpty())
        return false;
    GstElementFactory* factory = gst_element_factory_find(element.constData());
    if (!factory)
        return false;
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    const bool demuxer = klass && std::strstr(klass, "Demuxer");
    gst_object_unref(factory);
    return demuxer;
}

} // namespace

GstFileType::Kind GstFileType::kindOf(const QByteArray& type, const QByteArray& firstElement)
{
    if (type.isEmpty())
        return Kind::None;
    if (type.startsWith("audio/"))
        return Kind::Audio;
    if (type.startsWith("video/"))
        return Kind::Video;
    return isDemuxer(firstElement) ? Kind::Container : Kind::Other;
}

GstFileType GstFileType::of(const QString& path)
{
    GstFileType result;
    if (!GstSetup::ensure())
        return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return result;
    const QByteArray head = file.read(HeadBytes);
    if (head.isEmpty())
        return result;
    // By the bytes alone, as the MIME database is asked: a name says nothing
    // of what a file holds. A type found only as possible is a guess (random
    // bytes can pass for MPEG audio).
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps = gst_type_find_helper_for_data(nullptr, reinterpret_cast<const guint8*>(head.constData()),
                                                  gsize(head.size()), &probability);
    if (!caps)
        return result;
    if (probability >= GST_TYPE_FIND_LIKELY && !gst_caps_is_empty(caps) && !gst_caps_is_any(caps)) {
        result.type = gst_structure_get_name(gst_caps_get_structure(caps, 0));
        result.firstElement = firstElementFor(caps);
        result.kind = kindOf(result.type, result.firstElement);
    }
    gst_caps_unref(caps);
    return result;
}
