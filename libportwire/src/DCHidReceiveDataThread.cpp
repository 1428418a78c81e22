/*
 * Loops over the manager's receiveData until a stop is requested.
 */
#include "DCHidReceiveDataThread.h"

#include "basicDCHIDManager.h"

namespace Portwire {

DCHidReceiveDataThread::DCHidReceiveDataThread(QObject* parent)
    : QThread(parent)
{
}

void DCHidReceiveDataThread::requestStop()
{
    // Set before the wake-up, so the read that returns early finds the flag and the loop ends
    // instead of starting another read.
    m_stop = true;
    if (m_manager)
        m_manager->WakeReaders();
}

void DCHidReceiveDataThread::run()
{
    while (!m_stop) {
        QThread::msleep(5);
        if (m_stop)
            break;
        if (m_manager)
            m_manager->receiveData(m_backToMain);
    }
    m_runEnded.store(true, std::memory_order_release);
}

} // namespace Portwire
