// A pipeline the program links goes whole once it is deleted, on a thread of
// its own: the pipeline, every element added to it, and every element
// parsebin plugged into it from a streaming thread. Each message of its bus held its source, and while
// they were kept no pipeline was ever freed: a process that decodes file
// after file grew by every probe's and every libsndfile decoding's pipeline.
// Here the run posts state changes, stream starts, tags, an error and more.
#include "DetachedWork.h"
#include "GstSetup.h"
#include "LinkedPipeline.h"
#include "TestMain.h"

#include <gst/gst.h>

#include <atomic>
#include <memory>

namespace {

struct Alive
{
    std::atomic<int> objects{0};
    std::atomic<bool> exposed{false};
};

void gone(gpointer data, GObject*)
{
    --static_cast<Alive*>(data)->objects;
}

void track(GObject* object, Alive* alive)
{
    ++alive->objects;
    g_object_weak_ref(object, gone, alive);
}

// In whichever thread adds the element.
void added(GstBin*, GstBin*, GstElement* element, Alive* alive)
{
    track(G_OBJECT(element), alive);
}

void exposed(GstElement*, GstPad*, Alive* alive)
{
    alive->exposed = true;
}

} // namespace

class TestLinkedPipeline : public QObject
{
    Q_OBJECT

private slots:
    void goesWhole()
    {
        QVERIFY(GstSetup::ensure());
        Alive alive;
        auto linked = std::make_unique<LinkedPipeline>();
        QVERIFY(linked->isValid());
        GstElement* pipeline = linked->pipeline();
        track(G_OBJECT(pipeline), &alive);
        g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(added), &alive);
        // WAV bytes made on the fly, which parsebin takes apart with a
        // wavparse it plugs when the type is found; its pad is left
        // unlinked, so the run also ends in an error.
        GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
        GstElement* encoder = gst_element_factory_make("wavenc", nullptr);
        GstElement* parsebin = gst_element_factory_make("parsebin", nullptr);
        QVERIFY(source && encoder && parsebin);
        g_object_set(source, "num-buffers", 20, nullptr);
        g_signal_connect(parsebin, "pad-added", G_CALLBACK(exposed), &alive);
        gst_bin_add_many(GST_BIN(pipeline), source, encoder, parsebin, nullptr);
        QVERIFY(gst_element_link_many(source, encoder, parsebin, nullptr));
        QVERIFY(linked->pause());
        QTRY_VERIFY(alive.exposed.load());
        // The pipeline, its three elements, and parsebin's own.
        QVERIFY2(alive.objects.load() > 4, qPrintable(QString::number(alive.objects.load())));

        linked.reset();
        QTRY_COMPARE(alive.objects.load(), 0);
        QTRY_COMPARE(DetachedWork::running(), 0);
    }
};

TB_TEST_MAIN(TestLinkedPipeline)
#include "tst_linkedpipeline.moc"
