// The program's WAV reader, as the preview takes and the recordings are read
// back: the header's frame count and rate, the whole file, and chunks of it
// from several places (a preview streams its take chunk by chunk).
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "MacAudioRecorder.h"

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
    return 0;
}
