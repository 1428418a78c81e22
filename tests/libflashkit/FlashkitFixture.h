#pragma once

// Shared pieces of the firmware dialog's tests: the library's settings for a
// test, the simulated interface, access to the dialog's insides, and catchers
// for the desktop's URL opener and for modal boxes.

#include "FirmwareUpgradeWidgetAccess.h"
#include "FlashkitConfig.h"

#include "hid/RegisterMap.h"
#include "hid/SimHid.h"
#include "portwire/DeviceFrame.h"
#include "portwire/KelvoHIDManager.h"
#include "portwire/MakerVendorId.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <string>

using Flashkit::FirmwareUpgradeWidget;
using Access = Flashkit::detail::FirmwareUpgradeWidgetAccess;
using Flashkit::detail::FlashkitConfig;

namespace fktest {

// A closed port on the loopback interface: every server query fails at once.
inline QString unreachableServer()
{
    return QStringLiteral("http://127.0.0.1:9");
}

// The library's settings for a test: no real server is ever asked, and the
// dialog's delays are short.
inline void useTestSettings()
{
    FlashkitConfig& c = FlashkitConfig::current();
    c = FlashkitConfig::defaults();
    c.firmwareServerUrl = unreachableServer();
    c.updateServerUrl = QStringLiteral("https://update.example.test");
    c.firstQueryDelayMs = 50;
    c.modelRecheckDelayMs = 200;
    c.versionQueryTimeoutMs = 2000;
}

inline tbhid::SimDeviceProfile profile(uint16_t pid, int interfaceNumber = 0)
{
    tbhid::SimDeviceProfile s;
    s.vendorId = Portwire::makerVendorId();
    s.productId = pid;
    s.manufacturer = L"Kelvo Audio";
    s.product = interfaceNumber ? L"KT40 Live R2 OTG" : L"KT40 Live R2";
    s.serialNumber = L"SIM-TEST";
    s.interfaceNumber = interfaceNumber;
    return s;
}

inline std::shared_ptr<tbhid::RegisterMap> registers(int pcMajor, int pcMinor, int pcPatch, int otgMajor, int otgMinor,
                                                     int otgPatch)
{
    auto regs = std::make_shared<tbhid::RegisterMap>();
    regs->setPcVersion(pcMajor, pcMinor, pcPatch);
    regs->setOtgVersion(otgMajor, otgMinor, otgPatch);
    regs->setUpdateMode(false);
    return regs;
}

inline std::string plug(uint16_t pid, std::shared_ptr<tbhid::RegisterMap> regs = {}, int interfaceNumber = 0)
{
    return tbhid::SimHid::instance().plug(profile(pid, interfaceNumber), std::move(regs));
}

// The reports the simulated interface accepted, in order, from any device.
inline QList<QByteArray> writtenFrames()
{
    QList<QByteArray> frames;
    for (const auto& record : tbhid::SimHid::instance().writeLog())
        frames.append(QByteArray(reinterpret_cast<const char*>(record.bytes.data()), int(record.bytes.size())));
    return frames;
}

// A 64-byte input report as the device sends it.
inline QByteArray modeFlagReply(quint16 value)
{
    Portwire::FrameContent c;
    c.command = Portwire::DeviceFrame::RandomRead;
    c.words = {{0x1008, value}};
    return Portwire::DeviceFrame::reply(c);
}

inline QByteArray versionReply(quint16 start, quint16 major, quint16 minor, quint16 patch)
{
    Portwire::FrameContent c;
    c.command = Portwire::DeviceFrame::ContinuousRead;
    c.start = start;
    c.values = {major, minor, patch};
    return Portwire::DeviceFrame::reply(c);
}

// The manager's signals reach the dialog queued: emitting one from the test
// stands for the transport reporting it.
inline Portwire::KelvoHIDManager* hid()
{
    return Portwire::KelvoHIDManager::instance();
}

// Takes what the desktop's opener is asked to open, for http and https.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
    }
    ~UrlCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Every message box that opens is recorded and answered, so no nested event
// loop of a box waits for a person.
class BoxCloser : public QObject
{
    Q_OBJECT
public:
    BoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxCloser::look);
        m_timer.start(20);
    }
    // While held, boxes are only recorded, not closed (unless boxes stack up:
    // then all are closed, so a test fails instead of waiting for ever).
    bool hold = false;
    QStringList texts;
    int mostOpen = 0;
    int openBoxes() const
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                ++n;
        return n;
    }

private:
    void look()
    {
        const int open = openBoxes();
        mostOpen = qMax(mostOpen, open);
        if (open > 1)
            hold = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            if (!m_seen.contains(box)) {
                m_seen.append(box);
                texts.append(box->text());
            }
            if (!hold)
                box->accept();
        }
    }
    QTimer m_timer;
    QList<QPointer<QMessageBox>> m_seen;
};

} // namespace fktest
