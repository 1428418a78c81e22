#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tbhid {

// One report accepted by a simulated device, as the write log keeps it.
struct SimWriteRecord
{
    std::string path;
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point when;
};

} // namespace tbhid
