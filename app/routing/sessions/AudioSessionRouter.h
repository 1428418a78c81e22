#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The mixer calls the application list uses to route a process into an
// application channel and to take it out again.
class AudioSessionRouter
{
public:
    virtual ~AudioSessionRouter();

    // The router of the running program: the shared mixer.
    static std::shared_ptr<AudioSessionRouter> createDefault();

    // Chooses the output device the taps play through; 0 while the output
    // runs is ignored by the mixer.
    virtual void setR2Device(uint32_t device) = 0;
    // Taps the process into the channel (a tap it has elsewhere goes first).
    virtual bool assign(const std::string& channel, uint32_t processObject) = 0;
    virtual void unassignProc(uint32_t processObject) = 0;
};
