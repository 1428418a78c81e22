/*
 * Tells the host that parameters changed. markChanged() only sets a flag, cheap enough for an
 * audio thread; a 50 ms timer on the application's thread clears it and makes one call, however
 * many changes came in between. notifyNow() skips the flag and calls at once, on the caller's
 * thread.
 */
#include "PlugbayNotifier.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>

namespace plugbay {

namespace {
std::atomic<PlugbayNotifier::Callback> s_callback {nullptr};
std::atomic<bool> s_pending {false};
std::atomic<bool> s_timerRequested {false};

void deliverPending()
{
    if (!s_pending.exchange(false))
        return;
    if (PlugbayNotifier::Callback cb = s_callback.load())
        cb(0);
}
} // namespace

void PlugbayNotifier::setCallback(Callback callback)
{
    s_callback.store(callback);
    ensureTimer();
}

void PlugbayNotifier::markChanged()
{
    s_pending.store(true, std::memory_order_release);
}

void PlugbayNotifier::notifyNow()
{
    if (Callback cb = s_callback.load())
        cb(0);
}

void PlugbayNotifier::ensureTimer()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || s_timerRequested.exchange(true))
        return;
    // Queued so that the timer is created on the application's thread, whichever thread asked.
    QMetaObject::invokeMethod(
        app,
        [app] {
            auto* timer = new QTimer(app);
            timer->setInterval(50);
            QObject::connect(timer, &QTimer::timeout, app, &deliverPending);
            QObject::connect(app, &QObject::destroyed, [] { s_timerRequested.store(false); });
            timer->start();
        },
        Qt::QueuedConnection);
}

} // namespace plugbay
