#pragma once

#include "CHID_DeviceManager.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <functional>

namespace Portwire {

// The device manager the facade owns: connection callbacks, the receive
// buffer and the send queue.
class basicDCHIDManager : public CHID_DeviceManager
{
public:
    using DataCallback = std::function<void(uint8_t* data, int length)>;
    using StatusCallback = std::function<void(int status)>;
    // Called, under the queue's lock, each time a frame joins the queue.
    using QueueListener = std::function<void()>;

    basicDCHIDManager();
    ~basicDCHIDManager() override;

    void DisconnectDevice(int id) override;
    void AnalyseRandomData(const DataRandom& record, int id) override;
    void AnalyseContinuousData(const DataContinuous& record, int id) override;
    void AnalyseAdjData(uint8_t* data, int id) override;
    virtual void SetDataCallback(DataCallback callback);
    virtual void SetStatusCallback(StatusCallback callback);

    bool ManagerSendData(const uint8_t* frame);
    void receiveData(bool backToMain);
    void SendTestMessage();
    void activeCloseHid();
    void mainCloseEvent();

    void setPackNum(int packNum);

    // The send queue.
    void addSendData(const QByteArray& frame);
    int sendQueueSize() const;
    // Copies the head frame and the queue's length; false when empty.
    bool peekSendData(QByteArray* head, int* queued) const;
    void dropSendData(int count);
    // The send thread sets it while it runs, to be woken by a new frame
    // instead of looking at an empty queue; an empty listener clears it.
    void setQueueListener(QueueListener listener);

private:
    DataCallback m_dataCallback;
    StatusCallback m_statusCallback;
    uint8_t* m_receiveBuffer = nullptr;
    int m_packNum = 0;
    bool m_negativePackNum = false;
    QList<QByteArray> m_sendQueue;
    QueueListener m_queueListener;
    mutable QMutex m_queueMutex;
};

} // namespace Portwire
