#include "LinkedDecoding.h"

#include "LinkedPipeline.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <gst/gst.h>

#include <iterator>

namespace {

constexpr int kRate = 48000;
// What the streaming threads may hold that has not been taken: a second.
constexpr size_t kMostPending = size_t(2) * kRate;
// The room for it, taken on the owner's thread: a second, and one buffer
// beyond (GStreamer's decoders hand on a few thousand frames at a time).
constexpr size_t kRoom = kMostPending + size_t(2) * 16384;

// A length told beyond this tells nothing. A demuxer may tell one close to
// GStreamer's "no time" (some 292 years), as Matroska's does once a stream's
// first packet came without a duration; no file dropped on a pad lasts a
// week.
constexpr gint64 kMostPlausibleLength = gint64(7) * 24 * 3600 * GST_SECOND;

const char* floatFormat()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "F32LE" : "F32BE";
}

} // namespace

LinkedDecoding::LinkedDecoding(const QString& path, QObject* parent)
    : QObject(parent)
    , m_path(path)
{
}

LinkedDecoding::~LinkedDecoding()
{
    stop();
}

void LinkedDecoding::stop()
{
    // A streaming thread waiting for room must not be waited for in turn.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_room.notify_all();
    if (m_pipeline)
        m_pipeline->stop();
    // The threads are gone: what they queued must not come after stop().
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void LinkedDecoding::fail(const QString& why)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stopping)
        QMetaObject::invokeMethod(this, [this, why] { emit failed(why); }, Qt::QueuedConnection);
}

void LinkedDecoding::end()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stopping)
        QMetaObject::invokeMethod(this, &LinkedDecoding::ended, Qt::QueuedConnection);
}

void LinkedDecoding::start()
{
    if (m_started)
        return;
    m_started = true;
    m_pending.reserve(kRoom);
    m_pipeline = new LinkedPipeline(this);
    connect(m_pipeline, &LinkedPipeline::ended, this, &LinkedDecoding::ended);
    connect(m_pipeline, &LinkedPipeline::failed, this, &LinkedDecoding::failed);
    if (!m_pipeline->isValid())
        return fail(QStringLiteral("GStreamer cannot be initialised"));

    GstBin* bin = GST_BIN(m_pipeline->pipeline());
    const char* const names[] = {"filesrc", "audioconvert", "audioresample", "capsfilter", "fakesink"};
    constexpr int kElements = int(std::size(names));
    GstElement* elements[kElements] = {};
    for (int i = 0; i < kElements; ++i) {
        elements[i] = addElement(bin, names[i]);
        // Those made before are the pipeline's, and go with it.
        if (!elements[i])
            return fail(QStringLiteral("no GStreamer element %1").arg(QLatin1String(names[i])));
    }
    GstElement* file = elements[0];
    GstElement* format = elements[3];
    GstElement* sink = elements[4];
    g_object_set(file, "location", QFile::encodeName(m_path).constData(), nullptr);
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, floatFormat(), "layout",
                                        G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, kRate, "channels",
                                        G_TYPE_INT, 2, nullptr);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(sink, "signal-handoffs", TRUE, "sync", FALSE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(onHandoff), this);
    for (int i = 1; i + 1 < kElements; ++i) {
        if (!gst_element_link(elements[i], elements[i + 1]))
            return fail(QStringLiteral("cannot link %1 to %2").arg(QLatin1String(names[i]), QLatin1String(names[i + 1])));
    }
    const QString error = linkDecoder(bin, file, elements[1]);
    if (!error.isEmpty())
        return fail(error);
    if (!m_pipeline->play())
        fail(QStringLiteral("the pipeline does not start"));
}

GstElement* LinkedDecoding::addElement(GstBin* pipeline, const char* factory)
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (element)
        gst_bin_add(pipeline, element);
    return element;
}

qint64 LinkedDecoding::durationMs() const
{
    gint64 duration = -1;
    if (!m_pipeline || !m_pipeline->isValid()
        || !gst_element_query_duration(m_pipeline->pipeline(), GST_FORMAT_TIME, &duration) || duration < 0
        || duration > kMostPlausibleLength)
        return -1;
    return qint64(duration / GST_MSECOND);
}

// In the streaming thread.
void LinkedDecoding::onHandoff(GstElement*, GstBuffer* buffer, GstPad*, LinkedDecoding* self)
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
                QMetaObject::invokeMethod(self, &LinkedDecoding::audioReady, Qt::QueuedConnection);
            }
        }
    }
    gst_buffer_unmap(buffer, &map);
}

void LinkedDecoding::takeAudio(std::vector<float>& audio)
{
    audio.clear();
    if (audio.capacity() < kRoom)
        audio.reserve(kRoom);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        audio.swap(m_pending);
        m_told = false;
    }
    m_room.notify_all();
}
