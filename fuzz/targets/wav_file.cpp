// The program's WAV reader, as the preview takes and the recordings are read
// back: the header's frame count and rate, the whole file, and chunks of it
// from several places (a preview streams its take chunk by chunk); and as the
// sound pad's and the "In 1" music's decoder reads any PCM or float file:
// the chunk walk and the conversion of the data's frames to left/right.
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "MacAudioRecorder.h"
#include "SampleBound.h"
#include "WavCodec.h"

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tbfuzz::init(tbfuzz::App::Core);
    static const QString path = tbfuzz::scratchPath(QStringLiteral("take.wav"));
    static const std::string file = path.toStdString();
    if (!tbfuzz::writeFile(path, tbfuzz::bytes(data, size)))
        return 0;

    double rate = 0.0;
    const unsigned total = MacAudioRecorder::wavHeaderInfo(file, &rate);

    std::vector<float> out;
    const unsigned all = MacAudioRecorder::decodeWavToFloatLR(file, out, &rate);
    TB_FUZZ_CHECK(out.size() == 2 * size_t(all));

    const unsigned long long starts[] = {0, total / 2, total > 0 ? total - 1 : 0, total, total + 1ull};
    const unsigned counts[] = {1, 4800, total, ~0u};
    for (const unsigned long long start : starts) {
        for (const unsigned count : counts) {
            const unsigned n = MacAudioRecorder::decodeWavChunkToFloatLR(file, start, count, out, &rate);
            TB_FUZZ_CHECK(n <= count && out.size() == 2 * size_t(n));
        }
    }

    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        WavCodec::Layout layout;
        if (WavCodec::readLayout(f, layout) && layout.hasData && WavCodec::readsSamples(layout)
            && fseeko(f, off_t(layout.dataOffset), SEEK_SET) == 0) {
            std::vector<uint8_t> raw(size_t(std::min<uint64_t>(layout.dataSize, 1 << 20)));
            const size_t frames = std::fread(raw.data(), 1, raw.size(), f) / layout.frameBytes();
            std::vector<float> lr(2 * frames);
            WavCodec::toStereo(layout, raw.data(), frames, lr.data());
            for (const float s : lr)
                TB_FUZZ_CHECK(std::abs(s) <= SampleBound::Max);
        }
        std::fclose(f);
    }
    return 0;
}
