#include "StereoResampler.h"

#include <soxr.h>

#include <cmath>

StereoResampler::StereoResampler(double inRate, double outRate)
    : m_ratio(outRate / inRate)
{
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_t s = soxr_create(inRate, outRate, 2, &error, &io, &quality, nullptr);
    if (error) {
        soxr_delete(s);
        return;
    }
    m_soxr = s;
}

StereoResampler::~StereoResampler()
{
    soxr_delete(m_soxr);
}

size_t StereoResampler::outputBound(size_t frames) const
{
    return size_t(std::ceil(double(frames) * m_ratio)) + 16;
}

void StereoResampler::process(const float* in, size_t frames, std::vector<float>& out)
{
    if (frames > 0)
        run(in, frames, out);
}

void StereoResampler::flush(std::vector<float>& out)
{
    run(nullptr, 0, out);
}

void StereoResampler::run(const float* in, size_t frames, std::vector<float>& out)
{
    if (!m_soxr)
        return;
    // The filter may hold back part of the output until more comes in or the
    // flush; room for what the whole input can give is always enough.
    size_t left = frames;
    for (;;) {
        const size_t room = outputBound(left) + 64;
        const size_t start = out.size() / 2;
        out.resize(2 * (start + room));
        size_t used = 0;
        size_t made = 0;
        soxr_process(m_soxr, in, left, in ? &used : nullptr, out.data() + 2 * start, room, &made);
        out.resize(2 * (start + made));
        if (!in) {
            if (made < room)
                return; // flushed
            continue;
        }
        in += 2 * used;
        left -= used;
        if (left == 0)
            return;
        if (used == 0 && made == 0)
            return; // nothing moves: give up rather than spin
    }
}
