#include "DCHidSendDataThread.h"

#include "basicDCHIDManager.h"

#include <QDebug>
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
    // The loop ends on the first tick after a stop request, whenever the
    // request came (before the loop ran too), so closing never waits forever.
    connect(&timer, &QTimer::timeout, &loop, [this, &loop] {
        if (m_stop) {
            loop.quit();
            return;
        }
        onTimeout();
    });
    if (!m_stop) {
        timer.start();
        loop.exec();
    }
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
