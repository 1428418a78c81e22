/*
 * Walks GStreamer's registry on the first ensure() and drops the rank of each element factory
 * classed as video sink.
 */
#include "VideoSinksOff.h"

#include <gst/gst.h>

#include <cstring>

namespace {

void takeVideoSinksOut()
{
    // The registry needs GStreamer initialised; if that fails, ranks stay unchanged and later
    // calls don't retry.
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return;
    GList* features = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
    for (GList* item = features; item; item = item->next) {
        auto* factory = GST_ELEMENT_FACTORY(item->data);
        const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        if (klass && std::strstr(klass, "Sink") && std::strstr(klass, "Video"))
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
    }
    // Also drops the list's reference on each factory.
    gst_plugin_feature_list_free(features);
}

} // namespace

void VideoSinksOff::ensure()
{
    static const bool done = (takeVideoSinksOut(), true);
    (void)done;
}
