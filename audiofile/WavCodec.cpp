#include "WavCodec.h"

#include "ByteOrder.h"
#include "SampleBound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
using byteorder::be16;
using byteorder::be32;
using byteorder::be64;
using byteorder::le16;
using byteorder::le32;
using byteorder::le64;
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

uint16_t WavCodec::roundedContainer(uint16_t validBits)
{
    // The largest whole-byte count a 16-bit field holds.
    return uint16_t(std::min((unsigned(validBits) + 7) / 8 * 8, 0xFFF8u));
}

void WavCodec::Layout::setData(uint64_t offset, uint64_t size, long long fileSize)
{
    hasData = true;
    dataOffset = offset;
    const uint64_t present = fileSize > (long long)offset ? uint64_t(fileSize) - offset : 0;
    dataSize = std::min(size, present);
}

namespace {

// A sample's container: the block alignment's share of each channel, where
// the alignment is whole containers that hold the valid bits (24 valid bits
// in 4 bytes); else the valid bits rounded up to whole bytes (20 in 3), as
// the alignment's 16 bits overflow for a frame of many channels.
uint16_t containerBits(uint16_t validBits, uint16_t channels, uint16_t blockAlign)
{
    const unsigned least = (unsigned(validBits) + 7) / 8;
    if (channels > 0 && blockAlign % channels == 0) {
        const unsigned share = blockAlign / channels;
        if (share >= least && share <= 8)
            return uint16_t(share * 8);
    }
    return WavCodec::roundedContainer(validBits);
}

// Sony's Wave64: the chunks of a WAV file under GUIDs, with 64-bit sizes that
// count their own 24-byte header, each chunk aligned to 8 bytes.
constexpr uint8_t kW64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                  0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr uint8_t kW64Tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

bool isW64Guid(const uint8_t* guid, const char* name)
{
    return std::memcmp(guid, name, 4) == 0 && std::memcmp(guid + 4, kW64Tail, 12) == 0;
}

// One chunk header: a four-letter name (for Wave64 the name its GUID
// stands for, else empty) and its body's size and padding.
struct Chunk
{
    char name[4] = {};
    uint64_t size = 0;
    uint64_t pad = 0;
};

bool readChunk(std::FILE* file, bool wave64, Chunk& chunk)
{
    if (!wave64) {
        uint8_t h[8];
        if (std::fread(h, 1, 8, file) != 8)
            return false;
        std::memcpy(chunk.name, h, 4);
        chunk.size = le32(h + 4);
        chunk.pad = chunk.size & 1u;
        return true;
    }
    uint8_t h[24];
    if (std::fread(h, 1, 24, file) != 24)
        return false;
    const uint64_t whole = le64(h + 16);
    if (whole < 24 || whole > (uint64_t(1) << 62))
        return false;
    std::memset(chunk.name, 0, 4);
    for (const char* name : {"fmt ", "data"}) {
        if (isW64Guid(h, name))
            std::memcpy(chunk.name, name, 4);
    }
    chunk.size = whole - 24;
    chunk.pad = (8 - whole % 8) % 8;
    return true;
}

} // namespace

bool WavCodec::readLayout(std::FILE* file, Layout& layout)
{
    layout = Layout{};
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long long fileSize = ftello(file);
    std::rewind(file);
    uint8_t head[40];
    const size_t got = std::fread(head, 1, sizeof head, file);
    bool wave64 = false;
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
        std::fseek(file, 12, SEEK_SET);
    } else if (got >= 40 && std::memcmp(head, kW64Riff, 16) == 0 && isW64Guid(head + 24, "wave")) {
        wave64 = true;
    } else {
        return false;
    }
    // The format chunk comes first in nearly every file, but not in all: the
    // walk goes on past the data until it has both.
    while (!(layout.hasFormat && layout.hasData)) {
        Chunk chunk;
        if (!readChunk(file, wave64, chunk))
            break;
        const long long skip = (long long)(chunk.size + chunk.pad);
        if (std::memcmp(chunk.name, "fmt ", 4) == 0 && !layout.hasFormat) {
            // A format chunk shorter than its 16 defined bytes leaves the
            // frame layout undefined: the file is not readable.
            if (chunk.size < 16)
                return true;
            // The 16 defined bytes, and the extensible layout's sub-format
            // where the chunk is long enough to hold it.
            uint8_t fmt[40] = {};
            if (std::fread(fmt, 1, 16, file) != 16)
                break;
            size_t want = 16;
            if (chunk.size >= 40 && std::fread(fmt + 16, 1, 24, file) == 24)
                want = 40;
            layout.hasFormat = true;
            layout.format = le16(fmt);
            if (layout.format == kFormatExtensible)
                layout.format = want == 40 ? le16(fmt + 24) : 0;
            layout.channels = le16(fmt + 2);
            layout.sampleRate = le32(fmt + 4);
            layout.validBits = le16(fmt + 14);
            layout.bitsPerSample = containerBits(layout.validBits, layout.channels, le16(fmt + 12));
            if (fseeko(file, skip - (long long)want, SEEK_CUR) != 0)
                break;
        } else if (std::memcmp(chunk.name, "data", 4) == 0 && !layout.hasData) {
            layout.setData(uint64_t(ftello(file)), chunk.size, fileSize);
            if (layout.hasFormat || fseeko(file, skip, SEEK_CUR) != 0)
                break;
        } else if (fseeko(file, skip, SEEK_CUR) != 0) {
            break;
        }
    }
    return true;
}

bool WavCodec::readsSamples(const Layout& layout)
{
    if (!layout.hasFormat || layout.channels == 0 || layout.sampleRate == 0 || layout.validBits == 0)
        return false;
    switch (layout.format) {
    case kFormatPcm:
        return (layout.bitsPerSample == 8 || layout.bitsPerSample == 16 || layout.bitsPerSample == 24
                || layout.bitsPerSample == 32)
               && layout.validBits <= layout.bitsPerSample;
    case kFormatFloat:
        return (layout.bitsPerSample == 32 || layout.bitsPerSample == 64) && layout.validBits == layout.bitsPerSample;
    case kFormatAlaw:
    case kFormatMulaw:
        return layout.bitsPerSample == 8 && layout.validBits == 8;
    default:
        return false;
    }
}

namespace {

// The `bytes` bytes of a sample (1, 2, 3, 4 or 8) as an unsigned number, in
// the file's byte order.
uint64_t sampleBits(const uint8_t* p, size_t bytes, bool bigEndian)
{
    switch (bytes) {
    case 1:
        return p[0];
    case 2:
        return bigEndian ? be16(p) : le16(p);
    case 3:
        return bigEndian ? uint32_t(p[0]) << 16 | be16(p + 1) : uint32_t(p[2]) << 16 | le16(p);
    case 4:
        return bigEndian ? be32(p) : le32(p);
    default:
        return bigEndian ? be64(p) : le64(p);
    }
}

float pcmSample(const uint8_t* p, const WavCodec::Layout& layout)
{
    const size_t bytes = layout.bitsPerSample / 8;
    const uint64_t u = sampleBits(p, bytes, layout.bigEndian);
    if (bytes == 1 && layout.unsigned8)
        return float(int(u) - 128) / 128.0f; // 128 is silence
    // The sample's highest bits are its valid ones: signed at the
    // container's top, the unused low bits counted as zero.
    const int64_t v = int64_t(u << (64 - 8 * bytes)) >> (64 - 8 * bytes);
    return float(double(v) / double(uint64_t(1) << (8 * bytes - 1)));
}

float floatSample(const uint8_t* p, const WavCodec::Layout& layout)
{
    double v;
    if (layout.bitsPerSample == 32) {
        const uint32_t u = uint32_t(sampleBits(p, 4, layout.bigEndian));
        float f;
        std::memcpy(&f, &u, 4);
        v = f;
    } else {
        const uint64_t u = sampleBits(p, 8, layout.bigEndian);
        std::memcpy(&v, &u, 8);
    }
    // Bounded before anything adds to it, the resampler first: see
    // SampleBound.
    return SampleBound::clamp(v);
}

// G.711's 8-bit codes as their 16-bit values: a sign, a segment of 3 bits
// and a step of 4 bits within it, each segment twice as coarse as the one
// below. μ-law sends its codes inverted (once inverted, a sign bit of 1 is
// negative), and biases the magnitude by 132 so that each segment starts
// where the one below ends.
constexpr int mulawLinear(uint8_t code)
{
    const int u = ~code & 0xFF;
    const int step = u & 0x0F;
    const int segment = (u >> 4) & 7;
    const int magnitude = (((step << 3) + 0x84) << segment) - 0x84;
    return (u & 0x80) ? -magnitude : magnitude;
}

// A-law inverts every other bit of its codes (once XORed with 0x55, a sign
// bit of 1 is positive); its lowest segment is as fine as the next, without
// a bias.
constexpr int alawLinear(uint8_t code)
{
    const int a = code ^ 0x55;
    const int step = a & 0x0F;
    const int segment = (a >> 4) & 7;
    const int magnitude = segment == 0 ? (step << 4) + 8 : ((step << 4) + 0x108) << (segment - 1);
    return (a & 0x80) ? magnitude : -magnitude;
}

// Each code's value scaled as a 16-bit PCM sample is, built by the compiler.
template <int (*Linear)(uint8_t)>
constexpr std::array<float, 256> expansion()
{
    std::array<float, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[size_t(code)] = float(Linear(uint8_t(code))) / 32768.0f;
    return table;
}

constexpr std::array<float, 256> kMulaw = expansion<mulawLinear>();
constexpr std::array<float, 256> kAlaw = expansion<alawLinear>();

float g711Sample(const uint8_t* p, const WavCodec::Layout& layout)
{
    return (layout.format == WavCodec::kFormatMulaw ? kMulaw : kAlaw)[*p];
}

template <float (*Sample)(const uint8_t*, const WavCodec::Layout&)>
void stereoFrames(const WavCodec::Layout& layout, const uint8_t* raw, size_t frames, float* out)
{
    const size_t sampleBytes = layout.bitsPerSample / 8;
    const size_t frameBytes = sampleBytes * layout.channels;
    const bool stereo = layout.channels >= 2;
    for (size_t i = 0; i < frames; ++i) {
        const uint8_t* f = raw + i * frameBytes;
        const float l = Sample(f, layout);
        out[2 * i] = l;
        out[2 * i + 1] = stereo ? Sample(f + sampleBytes, layout) : l;
    }
}

} // namespace

void WavCodec::toStereo(const Layout& layout, const uint8_t* raw, size_t frames, float* out)
{
    switch (layout.format) {
    case kFormatFloat:
        return stereoFrames<floatSample>(layout, raw, frames, out);
    case kFormatAlaw:
    case kFormatMulaw:
        return stereoFrames<g711Sample>(layout, raw, frames, out);
    default:
        return stereoFrames<pcmSample>(layout, raw, frames, out);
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
