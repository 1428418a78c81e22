#include "SndfileDecoding.h"

#include "GstFileType.h"
#include "LinkedPipeline.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <gst/gst.h>

#include <cstdlib>
#include <iterator>

namespace {

constexpr int kRate = 48000;
// What the streaming thread may hold that has not been taken: a second.
constexpr size_t kMostPending = size_t(2) * kRate;

const char* floatFormat()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "F32LE" : "F32BE";
}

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
    : QObject(parent)
    , m_path(path)
{
}

SndfileDecoding::~SndfileDecoding()
{
    stop();
}

void SndfileDecoding::stop()
{
    // A streaming thread waiting for room must not be waited for in turn.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_room.notify_all();
    if (m_pipeline)
        m_pipeline->stop();
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void SndfileDecoding::fail(const QString& why)
{
    QMetaObject::invokeMethod(this, [this, why] { emit failed(why); }, Qt::QueuedConnection);
}

void SndfileDecoding::start()
{
    if (m_started)
        return;
    m_started = true;
    m_pipeline = new LinkedPipeline(this);
    connect(m_pipeline, &LinkedPipeline::ended, this, &SndfileDecoding::ended);
    connect(m_pipeline, &LinkedPipeline::failed, this, &SndfileDecoding::failed);
    if (!m_pipeline->isValid())
        return fail(QStringLiteral("GStreamer cannot be initialised"));

    const char* const names[] = {"filesrc", "sfdec", "audioconvert", "audioresample", "capsfilter", "fakesink"};
    constexpr int kElements = int(std::size(names));
    GstElement* elements[kElements] = {};
    for (int i = 0; i < kElements; ++i) {
        elements[i] = gst_element_factory_make(names[i], nullptr);
        // Those made before are the pipeline's, and go with it.
        if (!elements[i])
            return fail(QStringLiteral("no GStreamer element %1").arg(QLatin1String(names[i])));
        gst_bin_add(GST_BIN(m_pipeline->pipeline()), elements[i]);
    }
    GstElement* source = elements[0];
    GstElement* format = elements[4];
    GstElement* sink = elements[5];
    g_object_set(source, "location", QFile::encodeName(m_path).constData(), nullptr);
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, floatFormat(), "layout",
                                        G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, kRate, "channels",
                                        G_TYPE_INT, 2, nullptr);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(sink, "signal-handoffs", TRUE, "sync", FALSE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(onHandoff), this);
    GstPad* decoded = gst_element_get_static_pad(elements[1], "src");
    gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, trimToDuration, nullptr, nullptr);
    gst_object_unref(decoded);
    for (int i = 0; i + 1 < kElements; ++i) {
        if (!gst_element_link(elements[i], elements[i + 1]))
            return fail(QStringLiteral("cannot link %1 to %2").arg(QLatin1String(names[i]), QLatin1String(names[i + 1])));
    }
    if (!m_pipeline->play())
        fail(QStringLiteral("the pipeline does not start"));
}

// In the streaming thread.
void SndfileDecoding::onHandoff(GstElement*, GstBuffer* buffer, GstPad*, SndfileDecoding* self)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    const auto* samples = reinterpret_cast<const float*>(map.data);
    // Whole frames only; the format makes every buffer such.
    const size_t count = map.size / sizeof(float) / 2 * 2;
    {
        std::unique_lock<std::mutex> lock(self->m_mutex);
        self->m_room.wait(lock, [self] { return self->m_stopping || self->m_pending.size() < kMostPending; });
        if (!self->m_stopping && count > 0) {
            self->m_pending.insert(self->m_pending.end(), samples, samples + count);
            if (!self->m_told) {
                self->m_told = true;
                QMetaObject::invokeMethod(self, &SndfileDecoding::audioReady, Qt::QueuedConnection);
            }
        }
    }
    gst_buffer_unmap(buffer, &map);
}

std::vector<float> SndfileDecoding::takeAudio()
{
    std::vector<float> audio;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        audio.swap(m_pending);
        m_told = false;
    }
    m_room.notify_all();
    return audio;
}
