/*
 * Queues a register read behind the waiting sends and watches the transport's replies until that
 * register comes back. Each close() starts a round by raising m_restart; a matching reply, the
 * fall-back timer or open() ends it, and m_open then makes onReply ignore what follows.
 */
#include "FirmwareReplyGate.h"

#include "portwire/DeviceFrame.h"
#include "portwire/KelvoHIDManager.h"

#include <QDebug>
#include <QTimer>

#include <array>

using Portwire::DeviceFrame;
using Portwire::KelvoHIDManager;

namespace {

// The PC and OTG version registers: reading one changes nothing, and no
// other request reads one on its own.
constexpr std::array<quint16, 6> kMarkerRegisters{11, 12, 13, 16, 17, 18};

} // namespace

FirmwareReplyGate::FirmwareReplyGate(int fallbackMs, QObject* parent)
    : QObject(parent)
    , m_fallback(new QTimer(this))
{
    m_fallback->setSingleShot(true);
    m_fallback->setInterval(fallbackMs);
    connect(m_fallback, &QTimer::timeout, this, [this] { openBecause("no answer to the marker in time"); });
}

quint16 FirmwareReplyGate::markerRegister(quint64 restart)
{
    // With six registers, restart 1 reads 12, restart 6 reads 11 and restart 7 reads 12 again.
    return kMarkerRegisters[restart % kMarkerRegisters.size()];
}

QByteArray FirmwareReplyGate::markerFrame(quint64 restart)
{
    return DeviceFrame::randomRead({markerRegister(restart)});
}

void FirmwareReplyGate::close()
{
    KelvoHIDManager* hid = KelvoHIDManager::instance();
    // Connected once for the gate's lifetime; connecting at each close() would run onReply several
    // times per report.
    if (!m_listening) {
        connect(hid, &KelvoHIDManager::blockReceiveData, this, &FirmwareReplyGate::onReply, Qt::QueuedConnection);
        connect(hid, &KelvoHIDManager::hidConnectFinished, this, &FirmwareReplyGate::onConnectFinished,
                Qt::QueuedConnection);
        m_listening = true;
    }
    ++m_restart;
    m_open = false;
    m_fallback->start();
    hid->DC_AddSendData(markerFrame(m_restart));
}

void FirmwareReplyGate::queueMarkerAgain()
{
    // m_restart is not raised, so the reply to either copy opens the gate, and the fall-back time
    // keeps running.
    if (!m_open)
        KelvoHIDManager::instance()->DC_AddSendData(markerFrame(m_restart));
}

void FirmwareReplyGate::open()
{
    m_fallback->stop();
    m_open = true;
}

void FirmwareReplyGate::onConnectFinished(bool success)
{
    if (success)
        queueMarkerAgain();
}

void FirmwareReplyGate::onReply(const QByteArray& report)
{
    if (m_open)
        return;
    const auto reply = DeviceFrame::parseReply(report);
    // A version reply with several words never matches, even if it holds the marker's register.
    if (!reply || reply->command != DeviceFrame::RandomRead || reply->words.size() != 1
        || reply->words.constFirst().address != markerRegister(m_restart))
        return;
    openBecause("the marker came back");
}

void FirmwareReplyGate::openBecause(const char* why)
{
    if (m_open)
        return;
    open();
    qDebug() << "[Firmware] version replies taken again:" << why;
}
