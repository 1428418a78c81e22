#include "QueuedRelay.h"

#include <QCoreApplication>

void QueuedRelay::letGo()
{
    QObject* owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        owner = std::exchange(m_owner, nullptr);
    }
    // What was posted before is in the owner's queue; the owner's own queued
    // calls go with it, as they did when its threads were joined here.
    if (owner)
        QCoreApplication::removePostedEvents(owner, QEvent::MetaCall);
}
