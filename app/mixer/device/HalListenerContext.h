#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <mutex>

namespace ahal {
class AudioHal;
}

// The client data the mixer control object gives the audio layer's property
// listeners. The listeners run on the layer's notification thread and may
// still be running, or be called once more, while the object is destroyed;
// so they never get the object itself, only this context, which lives until
// the process ends and forgets the object when it goes. A call that arrives
// after that is dropped.
class HalListenerContext
{
public:
    // Main thread. The context is owned by a process-wide list.
    static HalListenerContext* create(QObject* target, ahal::AudioHal& hal);

    // Any thread: the audio layer the listeners read from.
    ahal::AudioHal& hal() const { return m_hal; }
    // Any thread: whether the target still lives (a hint: it may go at once).
    bool isAttached() const;
    // Any thread: queues call(target) to run on the target's thread; false,
    // and nothing queued, once the target is gone or detached. A queued call
    // is dropped if the target goes before it runs.
    bool post(std::function<void(QObject* target)> call) const;
    // Main thread, first step of the target's destruction: later posts are dropped.
    void detach();

private:
    HalListenerContext(QObject* target, ahal::AudioHal& hal);

    mutable std::mutex m_mutex;
    QPointer<QObject> m_target;
    ahal::AudioHal& m_hal;
};
