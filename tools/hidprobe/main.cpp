// hidprobe: lists the interface's HID devices, opens the PC-side one,
// queries its firmware versions through the send and receive threads and
// follows an unplug and a replug, printing every signal of the HID manager.
// Run without arguments, it first plugs in a simulated KT40 Live (R2).

#include "CommandLineCheck.h"
#include "hid/RegisterMap.h"
#include "hid/SimHid.h"
#include "portwire/DeviceFrame.h"
#include "portwire/KelvoHIDManager.h"
#include "portwire/MakerVendorId.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using Portwire::DeviceFrame;
using Portwire::KelvoHIDManager;

namespace {

// Drives the HID manager through one scripted session with two simulated HID devices and turns the
// outcome into the exit status. Signals move it forward: the device list starts the open, the
// finished open starts the threads and queues the reads, and the reply with the OTG version
// schedules the unplug, after which a timer replugs. The current stage decides whether a new
// device list leads to an open, to the end of the run or only to printed lines. Status 0 needs
// both expected versions and a status signal of 1 seen on the way.
constexpr uint16_t kPcPid = 0x000E;  // KT40 R2, PC port
constexpr uint16_t kOtgPid = 0x001F; // KT40 R2, OTG port

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // Flushed after each line because stdout is block-buffered when it goes to a pipe or a file,
    // and the lines would otherwise appear late.
    std::fflush(stdout);
}

class Probe : public QObject
{
public:
    Probe()
        : m_registers(std::make_shared<tbhid::RegisterMap>())
    {
        // onList() compares what was read with the literals "1.2.3" and "1.0.5" at the end, so
        // these numbers and those strings have to change together.
        m_registers->setPcVersion(1, 2, 3);
        m_registers->setOtgVersion(1, 0, 5);
        m_registers->setUpdateMode(false);
    }

    void start()
    {
        plugInterface();
        m_hid = KelvoHIDManager::instance();
        m_hid->acquire();
        connect(m_hid, &KelvoHIDManager::deviceListChanged, this, &Probe::onList);
        connect(m_hid, &KelvoHIDManager::hidConnectFinished, this, &Probe::onConnected);
        connect(m_hid, &KelvoHIDManager::blockHidConnetStatus, this, &Probe::onStatus);
        connect(m_hid, &KelvoHIDManager::blockReceiveData, this, &Probe::onReport);
        // Upper limit for the whole session, counted from here: if an expected signal does not
        // come, the event loop still ends, with status 1.
        QTimer::singleShot(10000, this, [] {
            say(QStringLiteral("[probe] gave up waiting"));
            QCoreApplication::exit(1);
        });
    }

private:
    // Passed through once, in this order. onList() acts only in WaitingForList and Replugged; in
    // the other stages a new list is just printed.
    enum class Stage { WaitingForList, Opening, Querying, Unplugged, Replugged };

    // Used for the first plug and for the replug. Each call replaces m_paths, so unplug() works on
    // the paths of the latest plug, while both devices keep answering from the same m_registers.
    void plugInterface()
    {
        tbhid::SimDeviceProfile pc;
        pc.vendorId = Portwire::makerVendorId();
        pc.productId = kPcPid;
        pc.manufacturer = L"Kelvo";
        pc.product = L"KT40 Live";
        // Copied after the common fields are filled in, so the OTG side differs only in product id
        // and interface number.
        tbhid::SimDeviceProfile otg = pc;
        otg.productId = kOtgPid;
        otg.interfaceNumber = 1;
        m_paths = {tbhid::SimHid::instance().plug(pc, m_registers), tbhid::SimHid::instance().plug(otg, m_registers)};
    }

    void onList(const QList<QString>& paths, const QList<int>& pids)
    {
        say(QStringLiteral("deviceListChanged: %1 device(s)").arg(paths.size()));
        for (int i = 0; i < paths.size(); ++i)
            say(QStringLiteral("  [%1] pid %2  %3").arg(i).arg(pids.value(i)).arg(paths.at(i)));
        if (m_stage == Stage::WaitingForList) {
            // The two lists run in parallel: the index of a product id in pids is also the index
            // of its path in paths. A list without the PC side leaves the stage as it is, and the
            // next one is tried.
            const int pc = pids.indexOf(kPcPid);
            if (pc < 0)
                return;
            // Set before the open is started, so a further list signal cannot start a second open.
            m_stage = Stage::Opening;
            const bool started = m_hid->openHIDHandleAsync(paths.at(pc), Portwire::makerVendorId(), kPcPid, 0);
            say(QStringLiteral("openHIDHandleAsync(pid %1) -> %2").arg(kPcPid).arg(started ? "true" : "false"));
        } else if (m_stage == Stage::Replugged && pids.contains(kPcPid) && pids.contains(kOtgPid)) {
            say(QStringLiteral("[probe] device list restored; hasPcDevice() = %1")
                    .arg(m_hid->hasPcDevice() ? "true" : "false"));
            m_hid->release();
            // The replug alone is not enough for status 0; the versions read before it and the
            // status signal of the unplug count as well.
            const bool complete = m_pcVersion == "1.2.3" && m_otgVersion == "1.0.5" && m_sawUnplugStatus;
            QCoreApplication::exit(complete ? 0 : 1);
        }
    }

    void onConnected(bool success)
    {
        say(QStringLiteral("hidConnectFinished(%1)").arg(success ? "true" : "false"));
        if (!success) {
            QCoreApplication::exit(1);
            return;
        }
        // The threads are started only after a successful open. The OTG read is queued last
        // because its reply schedules the unplug; queued earlier, it could cut off the reads
        // behind it.
        m_stage = Stage::Querying;
        m_hid->createKelvoSendDataThread();
        m_hid->createKelvoReceiveDataThread();
        m_hid->DC_AddSendData(DeviceFrame::randomRead({tbhid::RegisterMap::UpdateModeRegister}));
        m_hid->DC_AddSendData(DeviceFrame::continuousRead(tbhid::RegisterMap::PcVersionRegister, 3));
        m_hid->DC_AddSendData(DeviceFrame::continuousRead(tbhid::RegisterMap::OtgVersionRegister, 3));
    }

    void onReport(const QByteArray& report)
    {
        say(QStringLiteral("blockReceiveData: %1 ...").arg(QString::fromLatin1(report.left(17).toHex(' '))));
        // A report that does not parse as a reply is printed above and then ignored.
        const auto reply = DeviceFrame::parseReply(report);
        if (!reply)
            return;
        if (reply->command == DeviceFrame::RandomRead) {
            for (const auto& w : reply->words) {
                if (w.address == tbhid::RegisterMap::UpdateModeRegister)
                    say(QStringLiteral("update mode flag: %1").arg(qint16(w.value)));
            }
        } else if (reply->command == DeviceFrame::ContinuousRead && reply->values.size() == 3) {
            // The casts make the words print as signed numbers: 65535 would show as -1. The words
            // 1, 2, 3 give "1.2.3".
            const QString version = QStringLiteral("%1.%2.%3")
                                        .arg(qint16(reply->values[0]))
                                        .arg(qint16(reply->values[1]))
                                        .arg(qint16(reply->values[2]));
            // Both version replies have the same command and the same length, so only the start
            // address tells them apart.
            if (reply->start == tbhid::RegisterMap::PcVersionRegister) {
                say(QStringLiteral("PC version %1").arg(version));
                m_pcVersion = version;
            } else if (reply->start == tbhid::RegisterMap::OtgVersionRegister) {
                say(QStringLiteral("OTG version %1").arg(version));
                m_otgVersion = version;
                QTimer::singleShot(100, this, &Probe::unplug);
            }
        }
    }

    void unplug()
    {
        say(QStringLiteral("[probe] unplugging the interface"));
        // Set before the devices go, so that a list signal caused by the unplug is only printed.
        m_stage = Stage::Unplugged;
        for (const std::string& path : m_paths)
            tbhid::SimHid::instance().unplug(path);
        QTimer::singleShot(300, this, [this] {
            say(QStringLiteral("[probe] plugging the interface back in"));
            // Switched before plugging, because the list that ends the run must be seen in this
            // stage. onList() waits until it holds both product ids, so a list with just one of
            // them does not end the run.
            m_stage = Stage::Replugged;
            plugInterface();
        });
    }

    void onStatus(int status)
    {
        say(QStringLiteral("blockHidConnetStatus(%1)").arg(status));
        // Only status 1 counts as the unplug. The threads are not started again after the replug,
        // since the probe opens no device a second time.
        if (status == 1) {
            m_sawUnplugStatus = true;
            // As the firmware dialog does: the device is gone, so are its threads.
            m_hid->closeKelvoSendDataThread();
            m_hid->closeKelvoReceiveDataThread();
        }
    }

    KelvoHIDManager* m_hid = nullptr;
    std::shared_ptr<tbhid::RegisterMap> m_registers;
    std::vector<std::string> m_paths;
    Stage m_stage = Stage::WaitingForList;
    QString m_pcVersion;
    QString m_otgVersion;
    bool m_sawUnplugStatus = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral(
        "Plugs in a simulated KT40 Live (R2), opens its PC-side HID device, reads its firmware versions and "
        "follows an unplug and a replug, printing every signal of the HID manager."));
    CommandLineCheck::answer(options, argc, argv, CommandLineCheck::Application::Core);
    QCoreApplication app(argc, argv);
    // The product ids print in decimal, 14 and 31, as in the later lines; the vendor id prints as
    // hex padded to four digits, so 0x3f would read 0x003f.
    say(QStringLiteral("[probe] simulated KT40 Live (R2): PC pid %1, OTG pid %2, vendor id 0x%3")
            .arg(kPcPid)
            .arg(kOtgPid)
            .arg(Portwire::makerVendorId(), 4, 16, QLatin1Char('0')));
    Probe probe;
    probe.start();
    return app.exec();
}
