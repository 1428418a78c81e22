#include "DCHidSendDataThread.h"

#include "basicDCHIDManager.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace Portwire {

DCHidSendDataThread::DCHidSendDataThread(QObject* parent)
    : QThread(parent)
{
}

void DCHidSendDataThread::requestStop()
{
    m_stop = true;
    emit stopRequested();
}

void DCHidSendDataThread::run()
{
    qDebug() << "Worker thread: " << QThread::currentThreadId();
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(TickMs);
    // The 20 ms beat runs while there is something to send, or a stop to
    // act on; a tick that finds the queue empty lets the thread sleep until a
    // frame is queued. Woken, it keeps the beat: a frame queued less than a
    // tick after the last one goes out on the tick it would have had.
    QElapsedTimer sinceTick;
    sinceTick.start();
    auto wake = [&timer, &sinceTick] {
        if (timer.isActive())
            return;
        const qint64 gone = sinceTick.elapsed();
        timer.start(gone >= TickMs ? 0 : int(TickMs - gone));
    };
    // Queued to this thread's loop: both are emitted from other threads.
    connect(this, &DCHidSendDataThread::frameQueued, &timer, wake);
    connect(this, &DCHidSendDataThread::stopRequested, &timer, wake);
    // The loop ends on the first tick after a stop request, whenever the
    // request came (before the loop ran too), so closing never waits forever.
    connect(&timer, &QTimer::timeout, &loop, [this, &loop, &timer, &sinceTick] {
        sinceTick.restart();
        if (timer.interval() != TickMs)
            timer.setInterval(TickMs);
        if (m_stop) {
            loop.quit();
            return;
        }
        onTimeout();
        if (!m_manager || m_manager->sendQueueSize() == 0)
            timer.stop();
    });
    if (m_manager)
        m_manager->setQueueListener([this] { emit frameQueued(); });
    if (!m_stop) {
        timer.start();
        loop.exec();
    }
    if (m_manager)
        m_manager->setQueueListener({});
    m_runEnded.store(true, std::memory_order_release);
}

void DCHidSendDataThread::onTimeout()
{
    if (m_stop || !m_manager)
        return;
    QByteArray frame;
    int queued = 0;
    if (!m_manager->peekSendData(&frame, &queued))
        return;
    if (frame.size() > ReportSize) {
        qWarning() << "[DCHidSendDataThread] 帧长度超过65字节,丢弃:" << frame.size();
        m_manager->dropSendData(1);
        return;
    }
    // Reports always go out whole: a short frame is filled with zeros.
    if (frame.size() < ReportSize)
        frame.append(QByteArray(ReportSize - frame.size(), '\0'));
    m_currentFrame = frame;
    // The queue is not locked across the write: a write may block, and
    // callers must still be able to queue frames meanwhile.
    const bool ok = m_manager->ManagerSendData(reinterpret_cast<const uint8_t*>(m_currentFrame.constData()));
    m_lastResult = ok;
    if (ok) {
        qDebug() << "[DCHidSendDataThread] 发送数据成功，移除队列";
        m_manager->dropSendData(1);
    } else {
        qDebug() << "[DCHidSendDataThread] 发送数据失败，清空队列";
        m_manager->dropSendData(queued);
    }
}

} // namespace Portwire
