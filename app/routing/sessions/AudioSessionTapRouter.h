#pragma once

#include "AudioSessionRouter.h"

// Routes through the shared mixer's process taps.
class AudioSessionTapRouter final : public AudioSessionRouter
{
public:
    void setR2Device(uint32_t device) override;
    bool assign(const std::string& channel, uint32_t processObject) override;
    void unassignProc(uint32_t processObject) override;
};
