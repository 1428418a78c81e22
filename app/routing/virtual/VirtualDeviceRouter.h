#pragma once

#include <memory>

namespace ahal {
class AudioHal;
}

// Carries audio between the mixer's output IO block and the maker's virtual
// devices: the stream bus, the chat bus and a ten-channel feed go out, four
// channels of the multi device's input side (the DAW return) come back.
class VirtualDeviceRouter
{
public:
    static VirtualDeviceRouter& shared();

    // hal null: the installed layer, looked up when the router starts.
    explicit VirtualDeviceRouter(ahal::AudioHal* hal = nullptr);
    ~VirtualDeviceRouter();

    void start();
    void stop();
    void resetBuffers();
    bool isRunning() const;

    // Output IO thread.
    void feedStream(const float* interleaved, unsigned frames);
    void feedChat(const float* interleaved, unsigned frames);
    void feedMulti(const float* interleaved, unsigned frames);
    unsigned readMultiReturn(float* out, unsigned frames);

    struct Impl;
    Impl& impl() { return *d; }

private:
    std::unique_ptr<Impl> d;
};
