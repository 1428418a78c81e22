/*
 * Connects four virtual devices, found by UID, to the program's audio through one ring per
 * endpoint. The feed calls write the stream, chat and multi rings, readMultiReturn reads the
 * fourth, and each device's IO block works on its endpoint from the other side. start and stop
 * take the control mutex, while feeds and reads take no lock here and rely on the running and
 * connected atomics. Endpoints connect independently: if chat's device is missing, feedChat drops
 * its audio and feedStream still works.
 */
#include "VirtualDeviceRouter.h"

#include "AudioHal.h"
#include "RoutingLog.h"
#include "VirtualDeviceRouterImpl.h"

VirtualDeviceRouter::Impl::Impl(ahal::AudioHal* hal_)
    : halOverride(hal_)
{
}

ahal::AudioHal& VirtualDeviceRouter::Impl::hal()
{
    return halOverride ? *halOverride : ahal::AudioHal::instance();
}

void VirtualDeviceRouter::Impl::connect(VirtualEndpoint& e)
{
    ahal::AudioHal& h = hal();
    ahal::ObjectId dev = 0;
    // Without the translation property dev stays 0 and takes the same path as an unknown UID.
    if (h.hasProperty(ahal::kSystemObject, {ahal::selector::kTranslateUidToDevice, ahal::Scope::Global, ahal::kElementMain}))
        dev = h.translateUidToDevice(e.uid);
    if (dev == 0) {
        if (e.isInput)
            RoutingLog::write("[VDevRouter] 输入虚拟设备未找到 UID=%s(驱动是否已安装?)", e.uid.c_str());
        else
            RoutingLog::write("[VDevRouter] 虚拟设备未找到 UID=%s(驱动是否已安装?)", e.uid.c_str());
        return;
    }
    e.device.store(dev);
    // The block keeps a raw pointer, so the endpoint must stay at the same address until
    // disconnect has destroyed the IO proc.
    VirtualEndpoint* endpoint = &e;
    ahal::IoBlock block;
    if (e.isInput)
        block = [endpoint](const ahal::TimeStamp*, const ahal::BufferList* in, const ahal::TimeStamp*, ahal::BufferList*,
                           const ahal::TimeStamp*) { endpoint->inputBlock(in); };
    else
        block = [endpoint](const ahal::TimeStamp*, const ahal::BufferList*, const ahal::TimeStamp*, ahal::BufferList* out,
                           const ahal::TimeStamp*) { endpoint->outputBlock(out); };
    ahal::IoProcId proc = 0;
    const ahal::Status status = h.createIOProcIDWithBlock(dev, std::move(block), proc);
    if (status != ahal::kNoError) {
        if (e.isInput)
            RoutingLog::write("[VDevRouter] CreateInputIOProc 失败 uid=%s err=%d", e.uid.c_str(), int(status));
        else
            RoutingLog::write("[VDevRouter] CreateIOProc 失败 uid=%s err=%d", e.uid.c_str(), int(status));
        // The device id is already stored here, but hasIoProc is still false, so a later
        // disconnect skips the device calls and just clears the id.
        return;
    }
    e.ioProc = proc;
    e.hasIoProc = true;
    h.deviceStart(dev, proc);
    // Set last, with release order, so that a thread seeing true through the acquire loads in feed
    // or readMultiReturn also sees the endpoint's earlier writes.
    e.connected.store(true, std::memory_order_release);
    if (e.isInput)
        RoutingLog::write("[VDevRouter] 已读回虚拟设备输入 %s (dev=%u)", e.uid.c_str(), unsigned(dev));
    else
        RoutingLog::write("[VDevRouter] 已路由到虚拟设备 %s (dev=%u)", e.uid.c_str(), unsigned(dev));
}

void VirtualDeviceRouter::Impl::disconnect(VirtualEndpoint& e)
{
    // The feeds stop before the device does.
    e.connected.store(false, std::memory_order_release);
    const ahal::ObjectId dev = e.device.load();
    if (e.hasIoProc && dev != 0) {
        // The device stops running the proc before the proc is destroyed; both calls need the id
        // and proc that are cleared below.
        hal().deviceStop(dev, e.ioProc);
        hal().destroyIOProcID(dev, e.ioProc);
    }
    e.hasIoProc = false;
    e.ioProc = 0;
    e.device.store(0);
}

void VirtualDeviceRouter::Impl::feed(VirtualEndpoint& e, const float* interleaved, unsigned frames)
{
    // Frames that arrive while stopped or unconnected are dropped, not kept for a later start.
    if (!interleaved || !running.load() || !e.connected.load(std::memory_order_acquire))
        return;
    e.ring.write(interleaved, frames);
}

VirtualDeviceRouter& VirtualDeviceRouter::shared()
{
    static VirtualDeviceRouter router;
    return router;
}

VirtualDeviceRouter::VirtualDeviceRouter(ahal::AudioHal* hal)
    : d(std::make_unique<Impl>(hal))
{
}

VirtualDeviceRouter::~VirtualDeviceRouter()
{
    // Runs while d still exists, so the IO blocks are torn down before the endpoints they point
    // to.
    stop();
}

void VirtualDeviceRouter::start()
{
    std::lock_guard<std::mutex> lock(d->control);
    // exchange returns the previous value, so a second start does nothing. It also doesn't retry
    // an endpoint that failed to connect; that takes a stop and then a start.
    if (d->running.exchange(true))
        return;
    d->connect(d->stream);
    d->connect(d->chat);
    d->connect(d->multi);
    d->connect(d->multiReturn);
}

void VirtualDeviceRouter::stop()
{
    std::lock_guard<std::mutex> lock(d->control);
    // Clearing running first turns new feeds and reads away before the first endpoint is
    // disconnected.
    if (!d->running.exchange(false))
        return;
    d->disconnect(d->stream);
    d->disconnect(d->chat);
    d->disconnect(d->multi);
    d->disconnect(d->multiReturn);
}

bool VirtualDeviceRouter::isRunning() const
{
    return d->running.load();
}

void VirtualDeviceRouter::resetBuffers()
{
    d->stream.ring.discard();
    d->chat.ring.discard();
    d->multi.ring.discard();
    d->multiReturn.ring.discard();
}

void VirtualDeviceRouter::feedStream(const float* interleaved, unsigned frames)
{
    d->feed(d->stream, interleaved, frames);
}

void VirtualDeviceRouter::feedChat(const float* interleaved, unsigned frames)
{
    d->feed(d->chat, interleaved, frames);
}

void VirtualDeviceRouter::feedMulti(const float* interleaved, unsigned frames)
{
    d->feed(d->multi, interleaved, frames);
}

unsigned VirtualDeviceRouter::readMultiReturn(float* out, unsigned frames)
{
    // A return of 0 also covers a null buffer, a stopped router and an unconnected endpoint, and
    // out is then left unwritten, so the caller must supply its own silence.
    if (!out || !d->running.load() || !d->multiReturn.connected.load(std::memory_order_acquire))
        return 0;
    return d->multiReturn.ring.read(out, frames);
}
