// The audio files a person hands to the sound pad's pads and to the "In 1"
// music replacement: read by the shared decoder (WAV, Wave64, AIFF and 8SVX
// files itself, libsndfile's kinds through a pipeline of its own, the rest
// through QtMultimedia), within its frame limit, then handed to the voice by
// the replacer.
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "AudioFileDecoder.h"
#include "FileChooser.h"
#include "In1MusicReplacer.h"
#include "In1Voice.h"
#include "SampleBound.h"

#include <QCoreApplication>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every decoding ends, at the latest when the decoder's stall time has
// passed without new audio: one still going after this wait is a finding.
// Both waits together stay well inside scripts/fuzz.sh's time-out of 60 s.
constexpr int kDecodeWaitMs = 3 * AudioFileDecoder::DefaultStallMs;
constexpr int64_t kSmallLimit = 48000;

// The mixer's voice, reduced to what the replacer hands it.
class Voice : public In1Voice
{
public:
    void load(std::vector<float> interleavedLR, double) override
    {
        // Every sample handed over is read, as the mixer plays them.
        float sum = 0.0f;
        for (const float sample : interleavedLR)
            sum += sample;
        m_sink = sum;
    }
    void startLoop() override {}
    void stop() override {}

private:
    volatile float m_sink = 0.0f;
};

// The person picks the fuzzer's file.
class Chooser : public FileChooser
{
public:
    QString chooseOpenFile(const QString&, const QString&, const QString&) override { return path; }
    QString path;
};

struct Rig
{
    Voice voice;
    Chooser chooser;
    In1MusicReplacer replacer{voice, &chooser};
};

} // namespace

// Read by AddressSanitizer at start, before ASAN_OPTIONS, so the corpus
// replay under CTest and scripts/fuzz.sh take it alike. Qt keeps data for
// each foreign thread that asks for its QThread, as GStreamer's streaming
// threads do; that leak is told from ours by a frame inside Qt
// (tests/lsan.supp), which Qt, built without frame pointers, shows only to
// the slow unwinder. With the fast one the report depends on where the
// thread was when it asked. Builds without AddressSanitizer never call it.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

// libFuzzer reads its flags after this. An input that GStreamer stalls on
// (the head of a video container) takes the stall time twice by design, past libFuzzer's 10 s
// for a slow unit, whose report scripts/fuzz.sh would count as a finding:
// only a unit that outlasts both waits is slow here. The corpus replay does
// not call it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static std::vector<char*> args;
    static std::string slow = "-report_slow_units=" + std::to_string(2 * kDecodeWaitMs / 1000 + 1);
    args.assign(*argv, *argv + *argc);
    args.push_back(slow.data());
    args.push_back(nullptr);
    *argc = int(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tbfuzz::init(tbfuzz::App::Widgets);
    static Rig* const rig = new Rig;
    static const QString path = tbfuzz::scratchPath(QStringLiteral("clip.wav"));
    if (!tbfuzz::writeFile(path, tbfuzz::bytes(data, size)))
        return 0;

    {
        // A small limit, so that the limit's own path is taken too.
        auto decoder = std::make_unique<AudioFileDecoder>(path);
        decoder->setFrameLimit(kSmallLimit);
        bool done = false;
        QObject::connect(decoder.get(), &AudioFileDecoder::done, [&done] { done = true; });
        decoder->start();
        tbfuzz::waitUntil([&done] { return done; }, kDecodeWaitMs);
        TB_FUZZ_CHECK(done && decoder->outcome() != AudioFileDecoder::Outcome::Pending);
        TB_FUZZ_CHECK(decoder->mostHeldFrames() <= kSmallLimit + 256);
        // Whatever fails keeps nothing.
        TB_FUZZ_CHECK(decoder->succeeded() || decoder->samples().capacity() == 0);
        for (const float sample : decoder->samples())
            TB_FUZZ_CHECK(std::abs(sample) <= SampleBound::Max);
    }

    rig->chooser.path = path;
    rig->replacer.pickFile();
    tbfuzz::waitUntil([] { return !rig->replacer.isDecoding(); }, kDecodeWaitMs);
    TB_FUZZ_CHECK(!rig->replacer.isDecoding());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
