/*
 * Lists the six common sample rates as single-value ranges and checks a rate against such a list,
 * both bounds included.
 */
#include "DeviceProfile.h"

#include <cmath>

namespace ahal {

std::vector<ValueRange> DeviceProfile::commonRates()
{
    std::vector<ValueRange> out;
    for (double r : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        out.push_back({r, r});
    return out;
}

bool DeviceProfile::rateSupported(const std::vector<ValueRange>& ranges, double rate)
{
    // The negated test also refuses NaN, which compares false with everything.
    if (!(rate > 0) || !std::isfinite(rate))
        return false;
    for (const ValueRange& r : ranges)
        if (rate >= r.minimum && rate <= r.maximum)
            return true;
    return false;
}

} // namespace ahal
