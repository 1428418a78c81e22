#pragma once

#include <QThread>

#include <atomic>

namespace Portwire {

class basicDCHIDManager;

// Polls the open device for input reports: a 5 ms pause, then a read of up
// to 1000 ms; each report goes to the manager's data callback.
class DCHidReceiveDataThread : public QThread
{
    Q_OBJECT
public:
    explicit DCHidReceiveDataThread(QObject* parent = nullptr);

    void setDeviceManager(basicDCHIDManager* manager) { m_manager = manager; }
    void setIsBackMain(bool backToMain) { m_backToMain = backToMain; }
    // Sets the stop flag and wakes a read in progress.
    void requestStop();
    // After wait(): orders everything run() did before the caller's next
    // step (wait() synchronises inside Qt, where race detectors cannot see it).
    bool runEnded() const { return m_runEnded.load(std::memory_order_acquire); }

signals:
    void blockCreatehidreceiveData();

protected:
    void run() override;

private:
    basicDCHIDManager* m_manager = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_runEnded{false};
    std::atomic<bool> m_backToMain{false};
};

} // namespace Portwire
