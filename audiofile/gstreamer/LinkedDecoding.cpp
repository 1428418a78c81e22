/*
 * Builds and runs the pipeline that turns a file into interleaved stereo floats. start() links the
 * fixed elements from the converter to the fake sink, has the subclass's linkDecoder() join the
 * file source to the converter, then plays. Each buffer reaches onHandoff() in a streaming thread,
 * which hands its samples to the shared DecodingLink; takeAudio() takes them from there. stop()
 * ends the link first, then the pipeline.
 */
#include "LinkedDecoding.h"

#include "DecodingLink.h"
#include "LinkedPipeline.h"

#include <QFile>
#include <QSysInfo>

#include <gst/gst.h>

#include <iterator>

namespace {

constexpr int kRate = AudioHandover::Rate;

// A length told beyond this tells nothing. A demuxer may tell one close to
// GStreamer's "no time" (some 292 years), as Matroska's does once a stream's
// first packet came without a duration; no file dropped on a pad lasts a
// week.
constexpr gint64 kMostPlausibleLength = gint64(7) * 24 * 3600 * GST_SECOND;

// onHandoff() reads the bytes as the machine's own floats, so the byte order asked for must be the
// machine's.
const char* floatFormat()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "F32LE" : "F32BE";
}

} // namespace

LinkedDecoding::LinkedDecoding(const QString& path, QObject* parent)
    : AudioDecoding(parent)
    , m_path(path)
    , m_link(std::make_shared<DecodingLink>(this))
{
}

LinkedDecoding::~LinkedDecoding()
{
    stop();
}

void LinkedDecoding::stop()
{
    // A streaming thread waiting for room goes on, and brings nothing over.
    m_link->stop();
    if (m_pipeline)
        m_pipeline->stop();
}

// Drops the data when start() has not made the pipeline yet, or once it is stopped.
void LinkedDecoding::keepForCallbacks(std::shared_ptr<void> data)
{
    if (m_pipeline)
        m_pipeline->keepForCallbacks(std::move(data));
}

// A second call does nothing, even after a failure or stop().
void LinkedDecoding::start()
{
    if (m_started)
        return;
    m_started = true;
    m_link->audio.reserve();
    m_pipeline = new LinkedPipeline(this);
    connect(m_pipeline, &LinkedPipeline::ended, this, &LinkedDecoding::ended);
    connect(m_pipeline, &LinkedPipeline::failed, this, &LinkedDecoding::failed);
    if (!m_pipeline->isValid())
        return m_link->fail(QStringLiteral("GStreamer cannot be initialised"));
    // onHandoff() gets the link as a bare pointer and may still run after this object is gone.
    m_pipeline->keepForCallbacks(m_link);

    GstBin* bin = GST_BIN(m_pipeline->pipeline());
    const char* const names[] = {"filesrc", "audioconvert", "audioresample", "capsfilter", "fakesink"};
    constexpr int kElements = int(std::size(names));
    GstElement* elements[kElements] = {};
    for (int i = 0; i < kElements; ++i) {
        elements[i] = addElement(bin, names[i]);
        // Those made before are the pipeline's, and go with it.
        if (!elements[i])
            return m_link->fail(QStringLiteral("no GStreamer element %1").arg(QLatin1String(names[i])));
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
    // The fake sink emits handoff only when told to; without sync it takes buffers as fast as they
    // come, not at playing speed.
    g_object_set(sink, "signal-handoffs", TRUE, "sync", FALSE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(onHandoff), m_link.get());
    // From index 1: audioconvert to audioresample to capsfilter to fakesink. filesrc, at 0, is
    // left to linkDecoder().
    for (int i = 1; i + 1 < kElements; ++i) {
        if (!gst_element_link(elements[i], elements[i + 1]))
            return m_link->fail(
                QStringLiteral("cannot link %1 to %2").arg(QLatin1String(names[i]), QLatin1String(names[i + 1])));
    }
    const QString error = linkDecoder(bin, file, elements[1]);
    if (!error.isEmpty())
        return m_link->fail(error);
    if (!m_pipeline->play())
        m_link->fail(QStringLiteral("the pipeline does not start"));
}

GstElement* LinkedDecoding::addElement(GstBin* pipeline, const char* factory)
{
    // The bin takes over the floating reference, so the caller must not unref the pointer
    // returned.
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (element)
        gst_bin_add(pipeline, element);
    return element;
}

// Milliseconds, rounded down: 2,500,900,000 ns gives 2500. It is -1 before start(), after stop(),
// and when the length is unknown or over a week.
qint64 LinkedDecoding::durationMs() const
{
    gint64 duration = -1;
    if (!m_pipeline || !m_pipeline->isValid()
        || !gst_element_query_duration(m_pipeline->pipeline(), GST_FORMAT_TIME, &duration) || duration < 0
        || duration > kMostPlausibleLength)
        return -1;
    return qint64(duration / GST_MSECOND);
}

bool LinkedDecoding::missingDecoder() const
{
    return m_link->missingDecoder.load();
}

// In the streaming thread.
void LinkedDecoding::onHandoff(GstElement*, GstBuffer* buffer, GstPad*, DecodingLink* link)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    // Whole frames only; the format makes every buffer such.
    link->hand(reinterpret_cast<const float*>(map.data), map.size / sizeof(float) / 2 * 2);
    // Only once hand() has returned: the floats it was given lie in the mapped memory.
    gst_buffer_unmap(buffer, &map);
}

void LinkedDecoding::takeAudio(std::vector<float>& audio)
{
    m_link->audio.take(audio);
}
