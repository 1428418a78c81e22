#pragma once

#include <QByteArray>
#include <QThread>

#include <atomic>

namespace Portwire {

class basicDCHIDManager;

// Writes one queued frame to the open device every 20 ms, on its own event
// loop; with nothing queued it sleeps until a frame comes.
class DCHidSendDataThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int TickMs = 20;
    static constexpr int ReportSize = 65;

    explicit DCHidSendDataThread(QObject* parent = nullptr);

    // Set before start(): the thread reads it from its first tick on.
    void setDeviceManager(basicDCHIDManager* manager) { m_manager = manager; }
    void requestStop();
    // After wait(): orders everything run() did before the caller's next
    // step (wait() synchronises inside Qt, where race detectors cannot see it).
    bool runEnded() const { return m_runEnded.load(std::memory_order_acquire); }
    bool lastResult() const { return m_lastResult.load(); }

signals:
    void blockCreatehidSendData();
    void stopRequested();
    // Emitted on the queueing thread for each frame queued while this runs.
    void frameQueued();

public slots:
    void onTimeout();

protected:
    void run() override;

private:
    basicDCHIDManager* m_manager = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_runEnded{false};
    QByteArray m_currentFrame;
    std::atomic<bool> m_lastResult{true};
};

} // namespace Portwire
