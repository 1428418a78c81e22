/*
 * Passes device reports to the host's callbacks and holds the frames that wait to be sent. Reports
 * reach the data callback in two ways: receiveData() reads into the member buffer, and
 * AnalyseAdjData() hands on a block it is given. Sending is split in two steps, so that a frame
 * stays queued until the sender calls dropSendData() after peekSendData(). The queue mutex covers
 * the queue and its listener, not the two callbacks.
 */
#include "basicDCHIDManager.h"

#include "portwire/DeviceFrame.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace Portwire {

namespace {
constexpr int kReceiveBufferSize = 64;
}

basicDCHIDManager::basicDCHIDManager()
    : m_receiveBuffer(new uint8_t[kReceiveBufferSize])
{
    std::memset(m_receiveBuffer, 0, kReceiveBufferSize);
}

basicDCHIDManager::~basicDCHIDManager()
{
    delete[] m_receiveBuffer;
}

void basicDCHIDManager::SetDataCallback(DataCallback callback)
{
    m_dataCallback = std::move(callback);
}

void basicDCHIDManager::SetStatusCallback(StatusCallback callback)
{
    m_statusCallback = std::move(callback);
}

void basicDCHIDManager::DisconnectDevice(int id)
{
    if (m_statusCallback)
        m_statusCallback(id);
    qDebug() << "disconnectxxxxxx" << id;
}

void basicDCHIDManager::AnalyseRandomData(const DataRandom&, int id)
{
    qDebug() << "receive" << id;
}

void basicDCHIDManager::AnalyseContinuousData(const DataContinuous&, int id)
{
    qDebug() << "xxxxxx" << id;
}

void basicDCHIDManager::AnalyseAdjData(uint8_t* data, int)
{
    // The length is fixed, so data must point to at least 64 readable bytes.
    if (m_dataCallback)
        m_dataCallback(data, kReceiveBufferSize);
}

bool basicDCHIDManager::ManagerSendData(const uint8_t* frame)
{
    return SendData(frame, 3, 0);
}

void basicDCHIDManager::receiveData(bool)
{
    // Wipes the previous report, so the test of byte 1 below can't pass on old bytes. The callback
    // gets this same buffer and must copy what it wants to keep past the next read.
    std::memset(m_receiveBuffer, 0, kReceiveBufferSize);
    unsigned length = kReceiveBufferSize;
    KelvoRead(m_receiveBuffer, length, 1000);
    // An empty read leaves the buffer zero; a report always goes out whole.
    if (m_dataCallback && m_receiveBuffer[1] != 0)
        m_dataCallback(m_receiveBuffer, kReceiveBufferSize);
}

void basicDCHIDManager::SendTestMessage()
{
    const QByteArray frame = DeviceFrame::randomWrite({{0x2027, 1}, {0x2028, 0x3E}});
    SendData(reinterpret_cast<const uint8_t*>(frame.constData()), 3, 0);
}

void basicDCHIDManager::activeCloseHid()
{
    // Naming the base class bypasses the override above, so this call does not itself run the
    // status callback.
    CHID_DeviceManager::DisconnectDevice(0);
}

void basicDCHIDManager::mainCloseEvent()
{
    DisconnectDeviceEvent(0);
}

void basicDCHIDManager::setPackNum(int packNum)
{
    m_packNum = packNum;
    if (packNum < 0)
        m_negativePackNum = true;
}

void basicDCHIDManager::addSendData(const QByteArray& frame)
{
    QMutexLocker lock(&m_queueMutex);
    qDebug() << "[KelvoHIDManager] DC_AddSendData sendData size is: " << frame.size();
    m_sendQueue.append(frame);
    // The mutex is held here and is not recursive: a listener that calls a queue method of this
    // object deadlocks.
    if (m_queueListener)
        m_queueListener();
}

void basicDCHIDManager::setQueueListener(QueueListener listener)
{
    // Because listeners run under this lock, the old one is not running any more once this
    // returns.
    QMutexLocker lock(&m_queueMutex);
    m_queueListener = std::move(listener);
}

int basicDCHIDManager::sendQueueSize() const
{
    QMutexLocker lock(&m_queueMutex);
    return static_cast<int>(m_sendQueue.size());
}

bool basicDCHIDManager::peekSendData(QByteArray* head, int* queued) const
{
    QMutexLocker lock(&m_queueMutex);
    if (m_sendQueue.isEmpty())
        return false;
    *head = m_sendQueue.first();
    *queued = static_cast<int>(m_sendQueue.size());
    return true;
}

void basicDCHIDManager::dropSendData(int count)
{
    QMutexLocker lock(&m_queueMutex);
    // Asking for 5 with 3 queued removes 3.
    const int n = std::min(count, static_cast<int>(m_sendQueue.size()));
    m_sendQueue.remove(0, n);
}

} // namespace Portwire
