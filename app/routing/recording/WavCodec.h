#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The WAV format of the whole program: 16-bit stereo PCM written with a
// 44-byte header, and a tolerant chunk walk for reading files back.
class WavCodec
{
public:
    static constexpr size_t kHeaderBytes = 44;

    // What the chunk walk found. dataSize is bounded by what the file holds.
    struct Layout
    {
        uint16_t channels = 2;
        uint32_t sampleRate = 48000;
        uint16_t bitsPerSample = 16;
        bool hasData = false;
        uint64_t dataOffset = 0;
        uint64_t dataSize = 0;
        uint64_t frameBytes() const { return uint64_t(bitsPerSample / 8) * channels; }
    };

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

    // Walks the chunks of an open file; false when it is not RIFF/WAVE.
    static bool readLayout(std::FILE* file, Layout& layout);

    static unsigned headerInfo(const std::string& path, double* rate);
    static unsigned decodeChunk(const std::string& path, unsigned long long startFrame, unsigned frameCount,
                                std::vector<float>& out, double* rate);
    static unsigned decodeAll(const std::string& path, std::vector<float>& out, double* rate);

private:
    static unsigned decodeFrames(std::FILE* file, const Layout& layout, uint64_t frames, std::vector<float>& out);
};
