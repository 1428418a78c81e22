#pragma once

#include <QObject>

#include <mutex>
#include <utility>

// Brings calls from threads its owner does not control (GStreamer's
// streaming threads, a decoder's thread of its own) over to the owner's
// thread as queued calls, for as long as the owner wants them.
//
// Those threads may outlive the owner: one held in a read that does not come
// back runs its callbacks whenever the read does, long after the owner let
// its decoding go. So they are given the relay, which lives as long as they
// may, and never the owner itself. Once the owner lets go, the relay posts
// nothing more, and what it posted before and has not run yet is dropped.
//
// post(): any thread. letGo(): the owner's thread.
class QueuedRelay
{
public:
    explicit QueuedRelay(QObject* owner)
        : m_owner(owner)
    {
    }
    QueuedRelay(const QueuedRelay&) = delete;
    QueuedRelay& operator=(const QueuedRelay&) = delete;

    // call(owner) on the owner's thread, as `Owner` (a QObject class the
    // owner is), unless the owner lets go before it runs.
    template <typename Owner, typename Call>
    void post(Call call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_owner)
            return;
        auto* owner = static_cast<Owner*>(m_owner);
        QMetaObject::invokeMethod(
            m_owner, [owner, call = std::move(call)]() mutable { call(owner); }, Qt::QueuedConnection);
    }

    // No call comes to the owner after this returns: none is posted, and
    // the queued calls of the owner's are dropped. Idempotent.
    void letGo();

private:
    std::mutex m_mutex;
    QObject* m_owner;
};
