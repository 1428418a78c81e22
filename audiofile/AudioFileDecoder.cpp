#include "AudioFileDecoder.h"

#include "AiffLayout.h"
#include "AudioStreamDecoding.h"
#include "ContainerLength.h"
#include "FileContent.h"
#include "SampleBound.h"
#include "GstFileType.h"
#include "QtAudioDecoding.h"
#include "SndfileDecoding.h"
#include "StallClock.h"
#include "StereoResampler.h"
#include "StreamProbe.h"
#include "SvxLayout.h"
#include "WavCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// What of a PCM file is read in one turn of the event loop: a few
// milliseconds of work, so the window stays responsive. Bounded in the file's
// bytes too, since a frame of many channels is large (65,535 channels of
// 64-bit float make a frame of 512 KiB).
constexpr size_t kPieceFrames = size_t(1) << 16;
constexpr size_t kPieceBytes = size_t(1) << 20;
// Of a frame wider than this, only the two channels kept are read and the
// rest is skipped, rather than reading the whole file for a sliver of it.
constexpr uint64_t kWideFrameBytes = 4096;
// Room beyond the exact frame count of a resampled file, for the filter's
// rounding on each piece.
constexpr int64_t kResampleSlack = 256;
// How long GStreamer's demuxers may take to tell a container's streams: they
// tell in tens of milliseconds; a file that takes longer is decoded as it is.
constexpr int kProbeMs = 2000;

} // namespace

struct AudioFileDecoder::Pcm
{
    WavCodec::FilePtr file;
    // What is read of each frame: the file's layout, or for a wide frame its
    // first two channels.
    WavCodec::Layout layout;
    // The bytes of a frame in the file.
    uint64_t stride = 0;
    uint64_t framesLeft = 0;
    // Where the next frame is, for channels that come one after the other.
    uint64_t position = 0;
    std::unique_ptr<StereoResampler> resampler;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> plane;
    std::vector<float> stereo;
};

AudioFileDecoder::AudioFileDecoder(const QString& path, QObject* parent)
    : QObject(parent)
    // GStreamer cannot open a relative file URL.
    , m_path(QFileInfo(path).absoluteFilePath())
{
}

AudioFileDecoder::~AudioFileDecoder()
{
    // The probe and the decoding are children, deleted after this, each
    // letting its threads go.
    if (m_decoding)
        m_decoding->disconnect(this);
}

void AudioFileDecoder::setFrameLimit(int64_t frames)
{
    if (!m_started)
        m_limit = std::max<int64_t>(1, frames);
}

void AudioFileDecoder::setStallTimeout(int ms)
{
    if (!m_started)
        m_stallMs = std::max(1, ms);
}

void AudioFileDecoder::start()
{
    if (m_started)
        return;
    m_started = true;
    QMetaObject::invokeMethod(this, &AudioFileDecoder::begin, Qt::QueuedConnection);
}

void AudioFileDecoder::begin()
{
    const QFileInfo info(m_path);
    if (info.isDir())
        return finish(Outcome::Folder, QStringLiteral("a folder"));
    if (!info.exists())
        return finish(Outcome::CannotOpen, QStringLiteral("no such file"));
    // A device or a pipe could be read for ever.
    if (!info.isFile())
        return finish(Outcome::CannotOpen, QStringLiteral("not a regular file"));
    if (!info.isReadable())
        return finish(Outcome::CannotOpen, QStringLiteral("not readable"));
    if (info.size() == 0)
        return finish(Outcome::NoAudio, QStringLiteral("an empty file"));
    if (openPcm() || m_outcome != Outcome::Pending)
        return;
    // What its bytes plainly tell needs no pipeline: GStreamer takes seconds
    // over some pictures, or waits on them for ever.
    switch (FileContent::of(m_path)) {
    case FileContent::Kind::NotAudio:
        return finish(Outcome::NotAudio, QStringLiteral("%1 by its content").arg(FileContent::typeName(m_path)));
    case FileContent::Kind::NoAudioTrack:
        return finish(Outcome::NoAudio, QStringLiteral("no audio track in its track list"));
    case FileContent::Kind::Unreadable:
        return finish(Outcome::CannotOpen, QStringLiteral("cannot open"));
    case FileContent::Kind::CarriesAudio:
    case FileContent::Kind::OtherKind:
    case FileContent::Kind::Unknown:
        break;
    }
    m_type = GstFileType::of(m_path);
    // A video or another container may hold no audio at all, which no
    // decoder tells apart from broken data: its demuxer tells first.
    // The stall time counts from here: the probe brings no audio either.
    startStallTimer();
    if (m_type.kind == GstFileType::Kind::Video || m_type.kind == GstFileType::Kind::Container) {
        m_probe = new StreamProbe(m_path, this);
        connect(m_probe, &StreamProbe::done, this, &AudioFileDecoder::onProbed);
        m_probe->start(kProbeMs);
        return;
    }
    startGstDecoding();
}

void AudioFileDecoder::onProbed()
{
    const StreamProbe::Streams streams = m_probe->streams();
    const QString why = m_probe->errorText();
    m_audioStream = streams == StreamProbe::Streams::WithAudio;
    m_otherStreams = m_probe->hasOtherStreams();
    m_probe->deleteLater();
    m_probe = nullptr;
    if (streams == StreamProbe::Streams::WithoutAudio)
        return finish(Outcome::NoAudio, QStringLiteral("no audio among the streams of its container"));
    // What the demuxer cannot take apart, no decoding through GStreamer
    // takes apart either: it would put the same demuxer to it.
    if (streams == StreamProbe::Streams::Failed)
        return finish(refusal(false), why);
    startGstDecoding();
}

// ---- WAV, Wave64, AIFF and 8SVX files, read here ----

// Starts reading a PCM, float or G.711 WAV, Wave64 or AIFF file; false when
// the file is not one this reader takes (then QtMultimedia tries it), true
// when it has started or already finished. A file of these kinds it cannot
// read is not called "no audio" here: GStreamer knows codings this reader
// does not.
bool AudioFileDecoder::openPcm()
{
    auto pcm = std::make_unique<Pcm>();
    pcm->file.reset(std::fopen(QFile::encodeName(m_path).constData(), "rb"));
    if (!pcm->file) {
        finish(Outcome::CannotOpen, QStringLiteral("cannot open"));
        return true;
    }
    WavCodec::Layout& layout = pcm->layout;
    if (!WavCodec::readLayout(pcm->file.get(), layout) && !AiffLayout::read(pcm->file.get(), layout)
        && !SvxLayout::read(pcm->file.get(), layout))
        return false; // neither WAV, Wave64, AIFF nor 8SVX
    // Compressed samples (ADPCM, GSM, MP3 ...), a layout or a rate not
    // read here: for GStreamer.
    if (!WavCodec::readsSamples(layout) || layout.sampleRate > MaxPcmRate)
        return false;
    const uint64_t frames = layout.hasData ? layout.dataSize / layout.frameBytes() : 0;
    if (frames == 0) {
        finish(Outcome::NoAudio, QStringLiteral("a file without samples"));
        return true;
    }
    // The header tells the length: a file past the limit is refused before a
    // single sample is read.
    const double out = std::round(double(frames) * SampleRate / layout.sampleRate);
    if (out > double(m_limit)) {
        finish(Outcome::TooLong, QStringLiteral("%1 frames at %2 Hz, %3 s")
                                     .arg(frames)
                                     .arg(layout.sampleRate)
                                     .arg(double(frames) / layout.sampleRate, 0, 'f', 1));
        return true;
    }
    if (fseeko(pcm->file.get(), off_t(layout.dataOffset), SEEK_SET) != 0) {
        finish(Outcome::CannotOpen, QStringLiteral("cannot read"));
        return true;
    }
    if (layout.sampleRate != uint32_t(SampleRate)) {
        pcm->resampler = std::make_unique<StereoResampler>(layout.sampleRate, SampleRate);
        if (!pcm->resampler->isValid()) {
            finish(Outcome::Failed, QStringLiteral("cannot resample %1 Hz").arg(layout.sampleRate));
            return true;
        }
    }
    pcm->framesLeft = frames;
    pcm->stride = layout.frameBytes();
    if (pcm->stride > kWideFrameBytes)
        layout.channels = std::min<uint16_t>(layout.channels, 2);
    const int64_t room = int64_t(out) + (pcm->resampler ? kResampleSlack : 0);
    m_samples.reserve(size_t(2 * room));
    noteHeld();
    m_pcm = std::move(pcm);
    QMetaObject::invokeMethod(this, &AudioFileDecoder::readPcmPiece, Qt::QueuedConnection);
    return true;
}

// Channels that come one after the other, each whole: `want` samples of
// each, from its own place, put together as frames; fewer where a channel
// ends early (a file cut short).
size_t AudioFileDecoder::readPlanes(Pcm& pcm, size_t want)
{
    const WavCodec::Layout& layout = pcm.layout;
    const size_t sample = layout.bitsPerSample / 8;
    const size_t used = size_t(layout.frameBytes());
    std::vector<uint8_t>& plane = pcm.plane;
    plane.resize(want * sample);
    size_t got = want;
    for (uint16_t c = 0; c < layout.channels; ++c) {
        const uint64_t at = layout.dataOffset + c * layout.planeBytes + pcm.position * sample;
        const size_t read =
            fseeko(pcm.file.get(), off_t(at), SEEK_SET) == 0 ? std::fread(plane.data(), 1, plane.size(), pcm.file.get()) / sample : 0;
        got = std::min(got, read);
        for (size_t i = 0; i < read; ++i)
            std::memcpy(pcm.raw.data() + i * used + c * sample, plane.data() + i * sample, sample);
    }
    pcm.position += got;
    return got;
}

void AudioFileDecoder::readPcmPiece()
{
    if (!m_pcm)
        return;
    Pcm& pcm = *m_pcm;
    const size_t used = size_t(pcm.layout.frameBytes());
    const size_t pieceFrames = std::clamp<size_t>(size_t(kPieceBytes / pcm.stride), 1, kPieceFrames);
    const size_t want = size_t(std::min<uint64_t>(pcm.framesLeft, pieceFrames));
    pcm.raw.resize(want * used);
    size_t got = 0;
    if (pcm.layout.planeBytes > 0) {
        got = readPlanes(pcm, want);
    } else if (used == pcm.stride) {
        got = std::fread(pcm.raw.data(), 1, pcm.raw.size(), pcm.file.get()) / used;
    } else {
        for (; got < want; ++got) {
            if (std::fread(pcm.raw.data() + got * used, 1, used, pcm.file.get()) != used
                || fseeko(pcm.file.get(), off_t(pcm.stride - used), SEEK_CUR) != 0)
                break;
        }
    }
    // A file cut short while being read ends where it ends.
    pcm.framesLeft = got < want ? 0 : pcm.framesLeft - got;
    const size_t start = m_samples.size();
    if (pcm.resampler) {
        pcm.stereo.resize(2 * got);
        WavCodec::toStereo(pcm.layout, pcm.raw.data(), got, pcm.stereo.data());
        pcm.resampler->process(pcm.stereo.data(), got, m_samples);
        if (pcm.framesLeft == 0)
            pcm.resampler->flush(m_samples);
        // WavCodec bounds the samples before the filter; its output may
        // ring past the bound.
        keepBounded(start);
    } else {
        m_samples.resize(start + 2 * got);
        WavCodec::toStereo(pcm.layout, pcm.raw.data(), got, m_samples.data() + start);
    }
    noteHeld();
    if (pcm.framesLeft > 0) {
        QMetaObject::invokeMethod(this, &AudioFileDecoder::readPcmPiece, Qt::QueuedConnection);
        emit progressed(qint64(frames()));
        return;
    }
    m_pcm.reset();
    if (m_samples.empty())
        finish(Outcome::NoAudio, QStringLiteral("no samples"));
    else
        finish(Outcome::Decoded);
}

// ---- everything else, through GStreamer ----

void AudioFileDecoder::startGstDecoding()
{
    if (SndfileDecoding::takes(m_type))
        return startDecoding(new SndfileDecoding(m_path, this));
    // QtMultimedia's playbin would decode every stream, each video frame
    // too, and throw all but the audio away.
    if (m_audioStream && m_otherStreams)
        return startDecoding(new AudioStreamDecoding(m_path, this));
    startDecoding(new QtAudioDecoding(m_path, this));
}

void AudioFileDecoder::startDecoding(AudioDecoding* decoding)
{
    m_decoding = decoding;
    m_lengthStated = ContainerLength::isStated(m_path);
    connect(decoding, &AudioDecoding::audioReady, this, &AudioFileDecoder::takeDecodedAudio);
    connect(decoding, &AudioDecoding::durationChanged, this, &AudioFileDecoder::refuseByStatedLength);
    connect(decoding, &AudioDecoding::ended, this, [this] {
        if (takeDecodedAudio())
            onGstFinished();
    });
    connect(decoding, &AudioDecoding::failed, this,
            [this, decoding](const QString& why) { finish(refusal(decoding->missingDecoder()), why); });
    decoding->start();
}

bool AudioFileDecoder::takeDecodedAudio()
{
    if (!m_decoding || refuseByStatedLength())
        return false;
    m_decoding->takeAudio(m_piece);
    return takePiece(m_piece.data(), int64_t(m_piece.size()), 2);
}

// The stall time counts only time in which the decoding could have moved
// (StallClock), read at each tick on this thread.
void AudioFileDecoder::startStallTimer()
{
    m_stallClock.start(StallClock::read());
    m_stall = new QTimer(this);
    m_stall->setInterval(StallClock::TickMs);
    // Never early: each tick counts at least a tenth of a whole tick.
    m_stall->setTimerType(Qt::PreciseTimer);
    connect(m_stall, &QTimer::timeout, this, [this] {
        m_stallClock.tick(StallClock::read());
        if (m_stallClock.countedMs() >= m_stallMs)
            onGstStalled();
    });
    m_stall->start();
}

void AudioFileDecoder::appendStereo(std::vector<float>& out, const float* samples, int64_t count, int channels)
{
    const int64_t frames = channels > 0 ? count / channels : 0;
    if (!samples || frames <= 0)
        return;
    const size_t start = out.size();
    out.resize(start + size_t(frames) * 2);
    float* dst = out.data() + start;
    for (int64_t i = 0; i < frames; ++i) {
        const float left = samples[i * channels];
        dst[i * 2] = left;
        dst[i * 2 + 1] = channels > 1 ? samples[i * channels + 1] : left;
    }
}

// The length GStreamer tells for the file, in milliseconds; -1 while it
// tells none.
qint64 AudioFileDecoder::statedMs() const
{
    return m_decoding ? m_decoding->durationMs() : -1;
}

// A file whose container states its length is refused as soon as that
// length passes the limit, rather than decoded up to the limit first (twenty
// seconds for twelve minutes). The length told may be a little longer than
// what decodes (an encoder's padding at the end), hence a second of grace.
// Where GStreamer only guesses the length from the bitrate, the guess is not
// trusted: a quiet opening can make it several times too long.
bool AudioFileDecoder::refuseByStatedLength()
{
    const qint64 ms = statedMs();
    if (!m_lengthStated || ms <= 0 || int64_t(ms) * SampleRate / 1000 <= m_limit + SampleRate)
        return false;
    finish(Outcome::TooLong, QStringLiteral("%1 s as the file states").arg(double(ms) / 1000, 0, 'f', 1));
    return true;
}

// Room for `moreFrames` more, within the limit: false (and finished) when
// they would pass it. The room is taken once for the whole clip, so that the
// samples never move while they grow (a move holds the old room and the new
// together, two copies of a long clip): for the length the file states, with
// a tenth of a second to spare, or else for the limit. What of it is never
// written costs address space, not memory. Only a file that outgrows the
// length it states moves, once, to room for the limit.
bool AudioFileDecoder::makeRoom(int64_t moreFrames)
{
    const int64_t held = int64_t(frames());
    if (held + moreFrames > m_limit) {
        finish(Outcome::TooLong, QStringLiteral("more than %1 frames").arg(m_limit));
        return false;
    }
    const int64_t room = int64_t(m_samples.capacity() / 2);
    if (held + moreFrames <= room)
        return true;
    int64_t want = m_limit;
    const qint64 ms = statedMs();
    if (room == 0 && m_lengthStated && ms > 0)
        want = std::min(want, std::max(held + moreFrames, int64_t(ms) * SampleRate / 1000 + SampleRate / 10));
    m_samples.reserve(size_t(2 * want));
    noteHeld();
    return true;
}

// Whatever a file holds, the mix gets samples within the bound: the
// resampler's filter can ring past it around a sample at the bound, and a
// decoder of another kind may hand on anything, NaN and infinities included.
void AudioFileDecoder::keepBounded(size_t from)
{
    for (size_t i = from; i < m_samples.size(); ++i)
        m_samples[i] = SampleBound::clamp(m_samples[i]);
}

// A piece of `channels` interleaved channels at 48 kHz, from either of
// GStreamer's ways: false when it ended the decoding (past the limit).
bool AudioFileDecoder::takePiece(const float* samples, int64_t count, int channels)
{
    if (m_outcome != Outcome::Pending)
        return false;
    if (channels <= 0 || count < channels)
        return true;
    if (!makeRoom(count / channels))
        return false;
    const size_t before = m_samples.size();
    appendStereo(m_samples, samples, count, channels);
    keepBounded(before);
    m_stallClock.restart(StallClock::nowNs());
    emit progressed(qint64(frames()));
    return true;
}

void AudioFileDecoder::onGstFinished()
{
    if (!m_samples.empty())
        return finish(Outcome::Decoded);
    // A stream of audio that its demuxer found, or a track of audio in the
    // track list, that ends before any audio: the file's media data is cut
    // short (a download that stopped), not free of audio.
    if (m_audioStream || FileContent::listsAudioTrack(m_path))
        return finish(Outcome::Failed, QStringLiteral("its audio stream ends before any audio: the file is incomplete"));
    finish(Outcome::NoAudio, QStringLiteral("no audio in the file"));
}

void AudioFileDecoder::onGstStalled()
{
    // Audio that came while this thread was busy elsewhere is waiting to be
    // taken: the decoding moves.
    if (m_decoding) {
        takeDecodedAudio();
        if (m_outcome != Outcome::Pending || m_stallClock.countedMs() < m_stallMs)
            return;
    }
    // GStreamer either stalls on a file or refuses it, as it pleases: told
    // apart the same way, the same file gets the same reason.
    finish(refusal(false), QStringLiteral("no audio for %1 s: the decoder is stuck").arg(m_stallMs / 1000.0, 0, 'f', 1));
}

// GStreamer's words say little: "resource error" ("Internal data stream
// error") for a stream it cannot make sense of as well as for a file it
// cannot open, "no playable streams" for the cut-off head of a file of a
// kind it knows, "missing a plug-in" for a PDF as for an audio kind without
// its decoder. The file's content tells: unless it cannot be opened now, a
// kind that carries audio either has no decoder here or broken data, or its
// track list has no audio. GStreamer knows kinds the type database does not
// (Core Audio, IRCAM, NUT ...): bytes of no kind the database knows are
// GStreamer's type finder's to name, and a kind it names as audio, video or
// a container of them is no less an audio file than one the database
// names. Anything else is no audio file.
AudioFileDecoder::Outcome AudioFileDecoder::refusal(bool missingDecoder) const
{
    switch (FileContent::of(m_path)) {
    case FileContent::Kind::Unreadable:
        return Outcome::CannotOpen;
    case FileContent::Kind::NoAudioTrack:
        return Outcome::NoAudio;
    case FileContent::Kind::CarriesAudio:
        return missingDecoder ? Outcome::Unsupported : Outcome::Failed;
    case FileContent::Kind::Unknown: {
        if (missingDecoder)
            return Outcome::Unsupported;
        const GstFileType type = GstFileType::of(m_path);
        if (!type.carriesMedia())
            return Outcome::NotAudio;
        // A type no element of this machine takes.
        return type.firstElement.isEmpty() ? Outcome::Unsupported : Outcome::Failed;
    }
    case FileContent::Kind::NotAudio:
    case FileContent::Kind::OtherKind:
        break;
    }
    return Outcome::NotAudio;
}

// ---- the end ----

void AudioFileDecoder::noteHeld()
{
    m_mostHeld = std::max(m_mostHeld, int64_t(m_samples.capacity() / 2));
}

void AudioFileDecoder::finish(Outcome outcome, const QString& error)
{
    if (m_outcome != Outcome::Pending)
        return;
    m_outcome = outcome;
    m_error = error;
    m_pcm.reset();
    if (m_stall)
        m_stall->stop();
    // Either may be the sender of what ends the decoding: each goes once
    // that has returned, its pipeline at once.
    if (m_probe) {
        m_probe->disconnect(this);
        m_probe->deleteLater();
        m_probe = nullptr;
    }
    if (m_decoding) {
        // Its threads go when they can; this thread does not wait for them.
        m_decoding->disconnect(this);
        m_decoding->stop();
        m_decoding->deleteLater();
        m_decoding = nullptr;
        m_piece = {};
    }
    if (outcome != Outcome::Decoded) {
        m_samples.clear();
        m_samples.shrink_to_fit();
    } else if (m_samples.capacity() > 4 * m_samples.size()) {
        // A short clip in the room taken for the limit (its length was not
        // known) gives the room back: whoever keeps the samples would
        // otherwise hold the limit's address space for it. Copying a clip
        // this short costs less than one clip at the limit.
        m_samples.shrink_to_fit();
    }
    emit done();
}
