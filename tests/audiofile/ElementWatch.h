#pragma once

// The GStreamer elements a process makes while a watch lives, whichever
// pipeline makes them (the program's own or QtMultimedia's), as GStreamer's
// element factory logs each one it creates: their factories' names, and by
// the factories' class (a video decoder is "Codec/Decoder/Video").

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include <gst/gst.h>

#include <cstring>

class ElementWatch
{
public:
    ElementWatch()
    {
        gst_init(nullptr, nullptr);
        // The factory's own log line for each element it creates; nothing
        // else of GStreamer's log, and none of it on the test's output.
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(&ElementWatch::log, this, nullptr);
        gst_debug_set_threshold_for_name("GST_ELEMENT_FACTORY", GST_LEVEL_INFO);
    }
    ~ElementWatch()
    {
        gst_debug_unset_threshold_for_name("GST_ELEMENT_FACTORY");
        gst_debug_remove_log_function_by_data(this);
        gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
    }
    ElementWatch(const ElementWatch&) = delete;
    ElementWatch& operator=(const ElementWatch&) = delete;

    QStringList made() const
    {
        QMutexLocker lock(&m_mutex);
        return m_made;
    }

    // Those made by a factory whose class names every one of `words`
    // ("Decoder", "Video").
    QStringList madeOfClass(const QStringList& words) const
    {
        QStringList found;
        for (const QString& name : made()) {
            GstElementFactory* factory = gst_element_factory_find(name.toUtf8().constData());
            if (!factory)
                continue;
            const QString klass = QString::fromUtf8(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS));
            gst_object_unref(factory);
            bool all = true;
            for (const QString& word : words)
                all = all && klass.contains(word);
            if (all)
                found << name;
        }
        return found;
    }

private:
    // In whichever thread makes the element.
    static void log(GstDebugCategory* category, GstDebugLevel, const gchar*, const gchar*, gint, GObject*,
                    GstDebugMessage* message, gpointer data)
    {
        if (std::strcmp(gst_debug_category_get_name(category), "GST_ELEMENT_FACTORY") != 0)
            return;
        static const char kPrefix[] = "creating element \"";
        const gchar* text = gst_debug_message_get(message);
        if (!text || std::strncmp(text, kPrefix, sizeof kPrefix - 1) != 0)
            return;
        const QString rest = QString::fromUtf8(text + sizeof kPrefix - 1);
        auto* self = static_cast<ElementWatch*>(data);
        QMutexLocker lock(&self->m_mutex);
        self->m_made << rest.section(QLatin1Char('"'), 0, 0);
    }

    mutable QMutex m_mutex;
    QStringList m_made;
};
