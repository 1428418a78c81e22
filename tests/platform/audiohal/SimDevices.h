/*
 * Fills device profiles by value, so a suite can adjust its copy, for example the clock order,
 * before adding the device to the simulated HAL.
 */
#pragma once

// Small device profiles shared by the layer's suites.

#include "DeviceProfile.h"

inline ahal::DeviceProfile simInterface(const std::string& uid = "sim-iface", uint32_t frames = 64)
{
    ahal::DeviceProfile s;
    s.uid = uid;
    s.name = "R2 Sim";
    s.manufacturer = "Kelvo Audio";
    // Four channels each way, split 2 + 2 for input but in one stream for output.
    s.inputStreams = {2, 2};
    s.outputStreams = {4};
    s.nominalRate = 48000;
    s.bufferFrameSize = frames;
    s.inputLatency = 24;
    s.outputLatency = 24;
    s.inputSafetyOffset = 16;
    s.outputSafetyOffset = 16;
    return s;
}

inline ahal::DeviceProfile simSpeakers(const std::string& uid = "sim-speakers")
{
    ahal::DeviceProfile s;
    s.uid = uid;
    s.name = "Speakers";
    s.manufacturer = "Other Maker";
    s.outputStreams = {2};
    s.bufferFrameSize = 64;
    return s;
}
