#pragma once

#include "VirtualDeviceRouter.h"
#include "VirtualEndpoint.h"

#include <atomic>
#include <mutex>

struct VirtualDeviceRouter::Impl
{
    explicit Impl(ahal::AudioHal* hal);

    ahal::AudioHal& hal();
    void connect(VirtualEndpoint& endpoint);
    void disconnect(VirtualEndpoint& endpoint);
    void feed(VirtualEndpoint& endpoint, const float* interleaved, unsigned frames);

    ahal::AudioHal* halOverride;
    VirtualEndpoint stream{"ToneBenchStream_UID", false, 2};
    VirtualEndpoint chat{"ToneBenchChat_UID", false, 2};
    VirtualEndpoint multi{"ToneBenchMulti_2_UID", false, 10};
    VirtualEndpoint multiReturn{"ToneBenchMulti_2_UID", true, 4};
    std::atomic<bool> running{false};
    // Start and stop come from the main thread and the mixer's switch queue;
    // never taken on an IO thread.
    std::mutex control;
};
