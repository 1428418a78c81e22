#pragma once

#include <cstddef>
#include <vector>

// Converts interleaved stereo floats from one rate to another in pieces
// (libsoxr, high quality). The output of all pieces plus flush() is
// round(input frames * outRate / inRate) frames. One thread at a time.
class StereoResampler
{
public:
    StereoResampler(double inRate, double outRate);
    ~StereoResampler();
    StereoResampler(const StereoResampler&) = delete;
    StereoResampler& operator=(const StereoResampler&) = delete;

    // False when the library refused the rates.
    bool isValid() const { return m_soxr != nullptr; }

    // Appends the converted frames of `frames` input frames to `out`.
    void process(const float* in, size_t frames, std::vector<float>& out);
    // Appends what the filter still holds; the last call.
    void flush(std::vector<float>& out);

    // How many frames the output grows by at most for `frames` more input,
    // flush included.
    size_t outputBound(size_t frames) const;

private:
    void run(const float* in, size_t frames, std::vector<float>& out);

    struct soxr* m_soxr = nullptr;
    double m_ratio;
};
