/*
 * Initialises GStreamer once and sets to rank none each element factory whose class holds both
 * "Sink" and "Video".
 */
#include "GstSetup.h"

#include <gst/gst.h>

#include <cstring>

namespace {

bool setUp()
{
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return false;
    // Only after initialisation, which fills the registry.
    GList* features = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
    for (GList* item = features; item; item = item->next) {
        auto* factory = GST_ELEMENT_FACTORY(item->data);
        const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        if (klass && std::strstr(klass, "Sink") && std::strstr(klass, "Video"))
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
    }
    gst_plugin_feature_list_free(features);
    return true;
}

} // namespace

// A failed first try is kept too: later calls return false without another try.
bool GstSetup::ensure()
{
    // A function-local static: thread-safe, and done once.
    static const bool ready = setUp();
    return ready;
}
