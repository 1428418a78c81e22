#include "WavCodec.h"

#include "SampleBound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
void putLe16(uint8_t* at, uint16_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
} // namespace

int16_t WavCodec::toPcm16(float sample)
{
    if (std::isnan(sample))
        return 0;
    const float clamped = std::min(1.0f, std::max(-1.0f, sample));
    // nearbyint follows the current rounding mode: nearest, ties to even.
    return int16_t(std::nearbyint(clamped * 32767.0f));
}

void WavCodec::toPcm16(const float* samples, int16_t* out, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 low = _mm_set1_ps(-1.0f);
    const __m128 high = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(32767.0f);
    auto convert = [&](const float* at) {
        __m128 v = _mm_loadu_ps(at);
        v = _mm_and_ps(v, _mm_cmpord_ps(v, v)); // NaN -> 0
        v = _mm_min_ps(_mm_max_ps(v, low), high);
        return _mm_cvtps_epi32(_mm_mul_ps(v, scale)); // the MXCSR rounding: nearest even
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i packed = _mm_packs_epi32(convert(samples + i), convert(samples + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < count; ++i)
        out[i] = toPcm16(samples[i]);
}

void WavCodec::putLe32(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
}

std::array<uint8_t, WavCodec::kHeaderBytes> WavCodec::header(uint32_t sampleRate, uint32_t dataBytes)
{
    std::array<uint8_t, kHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    putLe32(&h[4], dataBytes + 36);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    putLe32(&h[16], 16);
    putLe16(&h[20], 1);
    putLe16(&h[22], 2);
    putLe32(&h[24], sampleRate);
    putLe32(&h[28], sampleRate * 4);
    putLe16(&h[32], 4);
    putLe16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    putLe32(&h[40], dataBytes);
    return h;
}

bool WavCodec::readLayout(std::FILE* file, Layout& layout)
{
    layout = Layout{};
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long long fileSize = ftello(file);
    std::rewind(file);
    uint8_t riff[12];
    if (std::fread(riff, 1, 12, file) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    for (;;) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, file) != 8)
            break;
        const uint32_t size = le32(chunk + 4);
        const long long skip = (long long)size + (size & 1u);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // A format chunk shorter than its 16 defined bytes leaves the
            // frame layout undefined: the file is not readable.
            if (size < 16)
                return true;
            // The 16 defined bytes, and the extensible layout's sub-format
            // where the chunk is long enough to hold it.
            uint8_t fmt[40] = {};
            if (std::fread(fmt, 1, 16, file) != 16)
                break;
            size_t want = 16;
            if (size >= 40 && std::fread(fmt + 16, 1, 24, file) == 24)
                want = 40;
            layout.hasFormat = true;
            layout.format = le16(fmt);
            if (layout.format == kFormatExtensible)
                layout.format = want == 40 ? le16(fmt + 24) : 0;
            layout.channels = le16(fmt + 2);
            layout.sampleRate = le32(fmt + 4);
            layout.bitsPerSample = le16(fmt + 14);
            if (fseeko(file, skip - (long long)want, SEEK_CUR) != 0)
                break;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            layout.hasData = true;
            layout.dataOffset = uint64_t(ftello(file));
            // A damaged size must not promise more than the file holds.
            const uint64_t present = fileSize > (long long)layout.dataOffset ? uint64_t(fileSize) - layout.dataOffset : 0;
            layout.dataSize = std::min<uint64_t>(size, present);
            break;
        } else if (fseeko(file, skip, SEEK_CUR) != 0) {
            break;
        }
    }
    return true;
}

bool WavCodec::readsSamples(const Layout& layout)
{
    if (!layout.hasFormat || layout.channels == 0 || layout.sampleRate == 0)
        return false;
    switch (layout.format) {
    case kFormatPcm:
        return layout.bitsPerSample == 8 || layout.bitsPerSample == 16 || layout.bitsPerSample == 24
               || layout.bitsPerSample == 32;
    case kFormatFloat:
        return layout.bitsPerSample == 32 || layout.bitsPerSample == 64;
    default:
        return false;
    }
}

namespace {

float pcmSample(const uint8_t* p, uint16_t bits)
{
    switch (bits) {
    case 8: // unsigned, 128 is silence
        return float(int(p[0]) - 128) / 128.0f;
    case 16:
        return float(int16_t(le16(p))) / 32768.0f;
    case 24: {
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        return float(v) / 8388608.0f;
    }
    default:
        return float(double(int32_t(le32(p))) / 2147483648.0);
    }
}

float floatSample(const uint8_t* p, uint16_t bits)
{
    double v;
    if (bits == 32) {
        const uint32_t u = le32(p);
        float f;
        std::memcpy(&f, &u, 4);
        v = f;
    } else {
        const uint64_t u = uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
        std::memcpy(&v, &u, 8);
    }
    // Bounded before anything adds to it, the resampler first: see
    // SampleBound.
    return SampleBound::clamp(v);
}

} // namespace

void WavCodec::toStereo(const Layout& layout, const uint8_t* raw, size_t frames, float* out)
{
    const size_t sampleBytes = layout.bitsPerSample / 8;
    const size_t frameBytes = sampleBytes * layout.channels;
    const bool isFloat = layout.format == kFormatFloat;
    const bool stereo = layout.channels >= 2;
    for (size_t i = 0; i < frames; ++i) {
        const uint8_t* f = raw + i * frameBytes;
        const float l = isFloat ? floatSample(f, layout.bitsPerSample) : pcmSample(f, layout.bitsPerSample);
        const float r = !stereo ? l
                        : isFloat ? floatSample(f + sampleBytes, layout.bitsPerSample)
                                  : pcmSample(f + sampleBytes, layout.bitsPerSample);
        out[2 * i] = l;
        out[2 * i + 1] = r;
    }
}

unsigned WavCodec::headerInfo(const std::string& path, double* rate)
{
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return 0;
    Layout layout;
    if (!readLayout(file.get(), layout) || !layout.hasData || layout.channels == 0 || layout.bitsPerSample < 8)
        return 0;
    if (rate)
        *rate = layout.sampleRate;
    const uint64_t frameBytes = layout.frameBytes();
    return frameBytes == 0 ? 0 : unsigned(layout.dataSize / frameBytes);
}

unsigned WavCodec::decodeFrames(std::FILE* file, const Layout& layout, uint64_t frames, std::vector<float>& out)
{
    const uint64_t frameBytes = layout.frameBytes();
    std::vector<uint8_t> raw(size_t(frames * frameBytes));
    const size_t got = std::fread(raw.data(), 1, raw.size(), file);
    const uint64_t n = got / frameBytes;
    out.resize(size_t(n * 2));
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* f = &raw[size_t(i * frameBytes)];
        const float l = fromPcm16(int16_t(le16(f)));
        out[size_t(2 * i)] = l;
        out[size_t(2 * i + 1)] = layout.channels >= 2 ? fromPcm16(int16_t(le16(f + 2))) : l;
    }
    return unsigned(n);
}

namespace {
// Opens a file the decoders can read: RIFF/WAVE with data, at least one
// channel, 16-bit samples. Null otherwise; the rate is reported once known.
WavCodec::FilePtr openPcm16(const std::string& path, WavCodec::Layout& layout, double* rate)
{
    WavCodec::FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return nullptr;
    if (!WavCodec::readLayout(file.get(), layout) || !layout.hasData || layout.channels == 0
        || layout.bitsPerSample != 16)
        return nullptr;
    if (rate)
        *rate = layout.sampleRate;
    return file;
}
} // namespace

unsigned WavCodec::decodeChunk(const std::string& path, unsigned long long startFrame, unsigned frameCount,
                               std::vector<float>& out, double* rate)
{
    out.clear();
    Layout layout;
    FilePtr file = openPcm16(path, layout, rate);
    if (!file)
        return 0;
    const uint64_t frameBytes = layout.frameBytes();
    const uint64_t total = layout.dataSize / frameBytes;
    if (startFrame >= total || fseeko(file.get(), off_t(layout.dataOffset + startFrame * frameBytes), SEEK_SET) != 0)
        return 0;
    const uint64_t n = std::min<uint64_t>(frameCount, total - startFrame);
    if (n == 0)
        return 0;
    return decodeFrames(file.get(), layout, n, out);
}

unsigned WavCodec::decodeAll(const std::string& path, std::vector<float>& out, double* rate)
{
    out.clear();
    Layout layout;
    FilePtr file = openPcm16(path, layout, rate);
    if (!file)
        return 0;
    if (fseeko(file.get(), off_t(layout.dataOffset), SEEK_SET) != 0)
        return 0;
    return decodeFrames(file.get(), layout, layout.dataSize / layout.frameBytes(), out);
}
