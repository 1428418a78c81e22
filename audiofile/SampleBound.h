#pragma once

#include <algorithm>
#include <cmath>

// The loudest sample a decoded file hands on: 1024, 60 dB above full scale.
//
// A float file may hold any value. Real ones go above full scale by a few dB
// (a mix bounced without a limiter), by a few tens of dB at most (a render
// between two steps of a session); a thousandfold full scale is no level
// such a file holds, and no interface plays anything but 0 dBFS of it. So
// every real file passes untouched.
//
// A damaged one can hold 1e235 or an infinity. Handed on as the float
// range's end, such a value overflows everything that adds to it: the
// resampler's filter turns whole blocks into NaN, and a feedback insert (a
// delay line) keeps the infinity for good. At the bound, the sums after it
// stay finite with some 35 orders of magnitude to spare: the resampler's
// filter, every pad, voice and input of the mix at the highest gains, and
// any feedback below one, which lets the echo die away as it does for
// ordinary audio.
//
// One rule for all that is beyond it, the infinities included: taken at the
// bound, with its sign. NaN holds no level at all and is silence.
struct SampleBound
{
    static constexpr float Max = 1024.0f;

    static float clamp(double value)
    {
        if (std::isnan(value))
            return 0.0f;
        return float(std::clamp(value, -double(Max), double(Max)));
    }
};
