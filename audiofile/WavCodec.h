#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The WAV format of the whole program: 16-bit stereo PCM written with a
// 44-byte header, and a tolerant chunk walk for reading files back, of WAV
// files and of Sony's Wave64 (the same chunks under GUIDs). The recordings
// read back their own 16-bit files; the sound pad and the "In 1" music read
// any PCM file of samples in containers of 1 to 4 bytes (8, 16, 24 or 32
// bits, or fewer valid bits in such a container: 20 in 3 bytes, 12 in 2),
// float (32 or 64 bits) or G.711 (μ-law or A-law, 8 bits) file, plain or in
// the extensible layout, through readsSamples() and toStereo(). The same
// Layout describes the samples of an AIFF file (AiffLayout), in big-endian
// order.
// Any thread; nothing is shared.
class WavCodec
{
public:
    static constexpr size_t kHeaderBytes = 44;
    static constexpr uint16_t kFormatPcm = 1;
    static constexpr uint16_t kFormatFloat = 3;
    static constexpr uint16_t kFormatAlaw = 6;
    static constexpr uint16_t kFormatMulaw = 7;
    static constexpr uint16_t kFormatExtensible = 0xFFFE;

    // An open file, closed when it goes.
    struct FileCloser
    {
        void operator()(std::FILE* f) const
        {
            if (f)
                std::fclose(f);
        }
    };
    using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

    // What the chunk walk found. dataSize is bounded by what the file holds.
    struct Layout
    {
        // The sample coding: the format chunk's tag, or for the extensible
        // layout the tag its sub-format stands for.
        uint16_t format = kFormatPcm;
        bool hasFormat = false;
        uint16_t channels = 2;
        uint32_t sampleRate = 48000;
        // The bits a sample takes in a frame, its container: from the block
        // alignment where that holds whole containers of at least the valid
        // bits, else the valid bits rounded up to whole bytes. A sample's
        // valid bits are its highest ones.
        uint16_t bitsPerSample = 16;
        // The bits per sample the format chunk states.
        uint16_t validBits = 16;
        // AIFF's samples are big-endian, and its 8-bit ones signed; WAV's
        // are little-endian, and its 8-bit ones unsigned.
        bool bigEndian = false;
        bool unsigned8 = true;
        bool hasData = false;
        uint64_t dataOffset = 0;
        uint64_t dataSize = 0;
        // Not 0: the channels come one after the other, each whole and this
        // many bytes from the one before (8SVX's stereo), rather than in
        // frames. dataSize still counts all of them.
        uint64_t planeBytes = 0;
        uint64_t frameBytes() const { return uint64_t(bitsPerSample / 8) * channels; }
        // Places the samples at `offset`, `size` bytes of them; a damaged
        // size promises no more than a file of `fileSize` bytes holds.
        void setData(uint64_t offset, uint64_t size, long long fileSize);
    };

    // The smallest container of whole bytes for `validBits` bits (20 bits in
    // 24), in bits.
    static uint16_t roundedContainer(uint16_t validBits);

    // Float to 16-bit: clamp to -1..1, times 32767, round to nearest even; NaN -> 0.
    static int16_t toPcm16(float sample);
    // The same for a block, several samples at a time where the processor
    // allows. Rounds in the calling thread's rounding mode (nearest, ties to
    // even, unless someone changed it), exactly as the single form.
    static void toPcm16(const float* samples, int16_t* out, size_t count);
    // 16-bit to float: divided by 32768.
    static float fromPcm16(int16_t sample) { return float(sample) / 32768.0f; }

    // The 44-byte header of a stereo 16-bit file at the given rate.
    static std::array<uint8_t, kHeaderBytes> header(uint32_t sampleRate, uint32_t dataBytes);
    static void putLe32(uint8_t* at, uint32_t value);

    // Walks the chunks of an open file, the format chunk also after the
    // data chunk; false when it is neither RIFF/WAVE nor Wave64.
    static bool readLayout(std::FILE* file, Layout& layout);

    // Whether toStereo() reads the layout's samples: PCM in containers of 8
    // (unsigned), 16, 24 or 32 bits, float of 32 or 64 bits, or μ-law or
    // A-law of 8 bits, at least one channel and a rate.
    static bool readsSamples(const Layout& layout);
    // Converts `frames` whole frames of the data chunk's bytes to left/right
    // pairs in -1..1 (μ-law and A-law expanded to their 16-bit values, taken
    // as 16-bit PCM's; float files keep their values up to SampleBound::Max;
    // values beyond it and the infinities are taken at it, NaN is 0): one
    // channel is doubled, channels past the second are dropped.
    // `out` holds 2 * frames floats. Only for a layout readsSamples() takes.
    static void toStereo(const Layout& layout, const uint8_t* raw, size_t frames, float* out);

    static unsigned headerInfo(const std::string& path, double* rate);
    static unsigned decodeChunk(const std::string& path, unsigned long long startFrame, unsigned frameCount,
                                std::vector<float>& out, double* rate);
    static unsigned decodeAll(const std::string& path, std::vector<float>& out, double* rate);

private:
    static unsigned decodeFrames(std::FILE* file, const Layout& layout, uint64_t frames, std::vector<float>& out);
};
