/*
 * Wraps another audio layer and passes each call on with its arguments and result unchanged;
 * adding a property listener is the one call that also leaves a trace here. The four arguments of
 * that call go into a list in order of arrival, and registrations() hands out a copy of it, from
 * which a caller can invoke a stored callback with its stored client pointer. One mutex guards the
 * list, and it is never held while the wrapped layer runs.
 */
#pragma once

// An audio layer that hands every call to another one and remembers the
// listeners registered through it, so a test can call a listener the way
// the layer's notification thread would.

#include "AudioHal.h"

#include <mutex>
#include <vector>

class ForwardingHal final : public ahal::AudioHal
{
public:
    // The arguments of one addPropertyListener() call. The fields stand in that call's parameter
    // order, because the record is filled by position there. clientData is a bare pointer, so an
    // entry is usable only while the listener's owner keeps its target alive.
    struct Registration {
        ahal::ObjectId object = 0;
        ahal::PropertyAddress address;
        ahal::ListenerProc proc = nullptr;
        void* clientData = nullptr;
    };

    explicit ForwardingHal(ahal::AudioHal& inner) : m(inner) {}

    // Returns a copy made under the lock, so the caller can walk it and call listeners without
    // holding the mutex, even when such a call registers another listener and the list grows.
    std::vector<Registration> registrations() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_registrations;
    }

    using S = ahal::Status;
    using Id = ahal::ObjectId;
    S devices(std::vector<Id>& out) override { return m.devices(out); }
    Id translateUidToDevice(std::string_view uid) override { return m.translateUidToDevice(uid); }
    S processObjects(std::vector<Id>& out) override { return m.processObjects(out); }
    bool hasProperty(Id o, const ahal::PropertyAddress& a) override { return m.hasProperty(o, a); }
    S objectName(Id o, std::string& out) override { return m.objectName(o, out); }
    S manufacturer(Id o, std::string& out) override { return m.manufacturer(o, out); }
    S deviceUid(Id d, std::string& out) override { return m.deviceUid(d, out); }
    S nominalSampleRate(Id d, double& out) override { return m.nominalSampleRate(d, out); }
    S setNominalSampleRate(Id d, double rate) override { return m.setNominalSampleRate(d, rate); }
    S availableNominalSampleRates(Id d, std::vector<ahal::ValueRange>& out) override
    {
        return m.availableNominalSampleRates(d, out);
    }
    S bufferFrameSize(Id d, ahal::Scope s, uint32_t& out) override { return m.bufferFrameSize(d, s, out); }
    S setBufferFrameSize(Id d, uint32_t f) override { return m.setBufferFrameSize(d, f); }
    S bufferFrameSizeRange(Id d, ahal::ValueRange& out) override { return m.bufferFrameSizeRange(d, out); }
    S streamConfiguration(Id d, ahal::Scope s, std::vector<uint32_t>& out) override
    {
        return m.streamConfiguration(d, s, out);
    }
    S latency(Id d, ahal::Scope s, uint32_t& f) override { return m.latency(d, s, f); }
    S safetyOffset(Id d, ahal::Scope s, uint32_t& f) override { return m.safetyOffset(d, s, f); }
    S streams(Id d, ahal::Scope s, std::vector<Id>& out) override { return m.streams(d, s, out); }
    S streamLatency(Id s, uint32_t& f) override { return m.streamLatency(s, f); }
    S processPid(Id p, int32_t& pid) override { return m.processPid(p, pid); }
    S processBundleId(Id p, std::string& out) override { return m.processBundleId(p, out); }
    S processIsRunningOutput(Id p, uint32_t& r) override { return m.processIsRunningOutput(p, r); }
    S createProcessTap(const ahal::TapDescription& d, Id& tap) override { return m.createProcessTap(d, tap); }
    S destroyProcessTap(Id tap) override { return m.destroyProcessTap(tap); }
    S tapUid(Id tap, std::string& out) override { return m.tapUid(tap, out); }
    S createAggregateDevice(const ahal::AggregateDescription& d, Id& out) override
    {
        return m.createAggregateDevice(d, out);
    }
    S destroyAggregateDevice(Id d) override { return m.destroyAggregateDevice(d); }
    S createIOProcIDWithBlock(Id d, ahal::IoBlock b, ahal::IoProcId& p) override
    {
        // The block arrives by value, so it is moved on rather than copied a second time.
        return m.createIOProcIDWithBlock(d, std::move(b), p);
    }
    S destroyIOProcID(Id d, ahal::IoProcId p) override { return m.destroyIOProcID(d, p); }
    S deviceStart(Id d, ahal::IoProcId p) override { return m.deviceStart(d, p); }
    S deviceStop(Id d, ahal::IoProcId p) override { return m.deviceStop(d, p); }
    S addPropertyListener(Id o, const ahal::PropertyAddress& a, ahal::ListenerProc p, void* c) override
    {
        {
            // The entry is made before the call is forwarded, so it is already there if a
            // notification arrives at once. The inner scope releases the mutex first, so a thread
            // asking for registrations() does not wait for the wrapped layer. The entry stays
            // whatever status that layer returns.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_registrations.push_back({o, a, p, c});
        }
        return m.addPropertyListener(o, a, p, c);
    }
    S removePropertyListener(Id o, const ahal::PropertyAddress& a, ahal::ListenerProc p, void* c) override
    {
        // Only the wrapped layer forgets the listener. The list is a history of additions, so
        // registrations() still holds the entry afterwards.
        return m.removePropertyListener(o, a, p, c);
    }
    S newCaptureUnit(std::unique_ptr<ahal::CaptureUnit>& out) override { return m.newCaptureUnit(out); }
    bool usbIdsForDeviceName(std::string_view n, int& v, int& p) override { return m.usbIdsForDeviceName(n, v, p); }

private:
    // Not owned: the wrapped layer must outlive this object.
    ahal::AudioHal& m;
    mutable std::mutex m_mutex;
    std::vector<Registration> m_registrations;
};
