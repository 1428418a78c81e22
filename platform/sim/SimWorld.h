#pragma once

// The simulated world the program runs on: interfaces that are plugged and
// unplugged (HID devices first, then the audio device; both go together),
// the virtual driver, an unrelated device and applications that play
// audio. It drives the simulated audio layer and application tables it is
// given; the program's own world is made by installForProgram(). Every
// method may be called from any thread.

#include "HidSide.h"
#include "Scenario.h"

#include "SimAppCatalog.h"
#include "SimAudioHal.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace simworld {

class SimWorld
{
public:
    // hid: null for the simulated HID layer of the process.
    SimWorld(ahal::SimAudioHal& hal, appcat::SimAppCatalog& apps, std::unique_ptr<HidSide> hid = nullptr);
    ~SimWorld();

    // The program's start: installs the simulated audio layer and
    // application tables with the scenario of TONEBENCH_SIM_SCENARIO (or the
    // default one) and opens the control socket. Call before any service
    // exists; later calls do nothing.
    static void installForProgram();
    // The world installForProgram() made, or null.
    static SimWorld* programWorld();

    bool apply(const Scenario& scenario, QString* error = nullptr);

    bool plug(const InterfaceSetup& setup, QString* error = nullptr);
    bool unplug(const QString& modelKey, QString* error = nullptr);
    // What plugging a model again starts from: the HID ports, firmware
    // versions and input signals it had when it was last unplugged (a cable
    // moved to the OTG port stays there, a microphone stays in its socket),
    // else the model's defaults.
    InterfaceSetup replugSetup(const InterfaceModel& model) const;
    bool isPlugged(const QString& modelKey) const;
    ahal::ObjectId audioDevice(const QString& modelKey) const;
    std::vector<std::string> hidPaths(const QString& modelKey) const;
    bool setDriverInstalled(bool installed, QString* error = nullptr);
    // One HID device of a plugged interface comes or goes (the audio device
    // stays); the PC port may come back under its firmware-update id.
    bool setHidPort(const QString& modelKey, HidSide::Port port, bool present, bool updateMode = false,
                    QString* error = nullptr);
    // What a flashing tool leaves behind: the side of the interface whose HID
    // device has productId now runs version ("1.2.3"). A PC port in
    // firmware-update mode starts the interface again as after a plug: its
    // audio device goes, the port comes back under its normal id (a new
    // path), then the audio device under a new id.
    bool takeFirmware(uint16_t productId, const QString& version, QString* error = nullptr);

    // device: an interface's model key or a device UID.
    bool setRate(const QString& device, double rate, QString* error = nullptr);
    bool setBufferSize(const QString& device, uint32_t frames, QString* error = nullptr);
    // channel counts from 0 across the device's input streams. An
    // interface keeps the signal across a replug and a restart after its PC
    // firmware was taken.
    bool setInputSignal(const QString& device, uint32_t channel, const SignalConfig& signal, QString* error = nullptr);

    // Launches an application (a known one again, by name, bundle id or pid,
    // or a new one) and quits it.
    bool startApplication(const ApplicationSetup& app, QString* error = nullptr);
    bool startApplication(const QString& ref, QString* error = nullptr);
    bool stopApplication(const QString& ref, QString* error = nullptr);
    // A running application by name, bundle id or pid.
    std::optional<ApplicationSetup> application(const QString& ref) const;

    // A listing of the devices, interfaces and applications.
    QString list() const;

    ahal::SimAudioHal& hal() { return m_hal; }

private:
    struct Plugged {
        InterfaceSetup setup;
        ahal::ObjectId audio = 0;
        std::string pcPath, otgPath;
    };
    struct App {
        ApplicationSetup setup;
        ahal::ObjectId process = 0;  // 0 while not running
    };
    ahal::ObjectId resolveDevice(const QString& device) const;
    Plugged* findPlugged(const QString& modelKey);
    App* findApp(const QString& ref);
    // Adds the interface's audio device as its setup describes it.
    void bringUpAudio(Plugged& p);
    bool launch(App& app, QString* error);

    ahal::SimAudioHal& m_hal;
    appcat::SimAppCatalog& m_apps;
    std::unique_ptr<HidSide> m_hid;
    mutable std::recursive_mutex m_mutex;
    std::map<QString, Plugged> m_plugged;
    std::map<QString, InterfaceSetup> m_unplugged;
    std::vector<ahal::ObjectId> m_driverDevices;
    ahal::ObjectId m_unrelated = 0;
    std::vector<App> m_known;
};

} // namespace simworld
