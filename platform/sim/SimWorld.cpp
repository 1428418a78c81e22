/*
 * Keeps a simulated machine consistent across an audio layer, application tables and a HID side:
 * each plug, unplug, flash, launch or quit changes those layers and the records held here under
 * one lock. Setups are kept apart from the devices and processes built from them, so a returning
 * interface or application can start from its setup. The mutex is recursive because public methods
 * call one another while holding it. For the program itself, one static instance is filled from a
 * scenario, its layers are installed, and a control socket is opened on it.
 */
#include "SimWorld.h"

#include "SimError.h"

#include "ControlServer.h"
#include "SimHidSide.h"
#include "VirtualDriver.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QtGlobal>

#include <algorithm>

namespace simworld {

namespace {

// The modulo is taken while the hash is still unsigned, so the hue lands in 0..359, which
// fromHsv() accepts: a hash of 725 gives hue 5. Saturation and value are fixed, so only the hue
// tells two names apart.
QColor iconColorFor(const QString& name)
{
    const uint h = qHash(name);
    return QColor::fromHsv(int(h % 360), 160, 200);
}

// The program's world, torn down in order: the control socket first, then
// the world; the layers it drives are owned by their installed instances.
struct ProgramWorld {
    std::unique_ptr<SimWorld> world;
    std::unique_ptr<ControlServer> server;
    ~ProgramWorld()
    {
        server.reset();
        world.reset();
    }
};

// A function-local static is built on first use, so it does not depend on the initialization order
// of other static objects, and it is destroyed at program exit.
ProgramWorld& programState()
{
    static ProgramWorld state;
    return state;
}

// Called by Qt while the application object is being destroyed. Only the server goes; the world
// stays until the static state is torn down.
void stopControlServer()
{
    programState().server.reset();
}

// Runs either directly from installForProgram() or as a pre routine once the application object is
// constructed. Without a world, or with a server already there, it does nothing.
void startControlServer()
{
    ProgramWorld& state = programState();
    if (!state.world || state.server)
        return;
    state.server = std::make_unique<ControlServer>(*state.world);
    QString error;
    const QString path = ControlServer::defaultSocketPath(&error);
    // A failure here only warns, and the world runs on without its control socket. The text in
    // error comes from whichever step failed: finding the path or starting on it.
    if (path.isEmpty() || !state.server->start(path, &error))
        qWarning("[SimWorld] control socket not available: %s", qPrintable(error));
    // The socket's thread ends with the application object.
    qAddPostRoutine(stopControlServer);
}

} // namespace

// Both layers are held by reference, so the caller keeps ownership and must keep them alive for as
// long as methods of this world are called.
SimWorld::SimWorld(ahal::SimAudioHal& hal, appcat::SimAppCatalog& apps, std::unique_ptr<HidSide> hid)
    : m_hal(hal), m_apps(apps), m_hid(hid ? std::move(hid) : std::make_unique<SimHidSide>())
{
}

// Devices and processes that were added to the layers are not removed here.
SimWorld::~SimWorld() = default;

void SimWorld::installForProgram()
{
    ProgramWorld& state = programState();
    if (state.world)
        return;
    Scenario scenario = Scenario::defaultScenario();
    const QString path = qEnvironmentVariable("TONEBENCH_SIM_SCENARIO");
    if (!path.isEmpty()) {
        QString error;
        if (auto loaded = Scenario::fromFile(path, &error))
            scenario = *loaded;
        else
            qWarning("[SimWorld] scenario '%s' not used (%s); starting with the default one", qPrintable(path),
                     qPrintable(error));
    }
    // The pacing is a constructor argument of the audio layer, so the scenario has to be loaded
    // before this point; apply() does not look at realTime.
    auto hal = std::make_unique<ahal::SimAudioHal>(scenario.realTime ? ahal::SimAudioHal::Pacing::RealTime
                                                                     : ahal::SimAudioHal::Pacing::LockStep);
    auto apps = std::make_unique<appcat::SimAppCatalog>();
    state.world = std::make_unique<SimWorld>(*hal, *apps);
    QString error;
    if (!state.world->apply(scenario, &error))
        qWarning("[SimWorld] scenario incomplete: %s", qPrintable(error));
    // Installed only after apply(), so whoever asks for the installed layers first finds the
    // devices and applications in place. Moving the unique_ptr leaves the object where it is, so
    // the reference held by the world stays valid. A scenario that was applied only in part is
    // installed all the same.
    ahal::AudioHal::install(std::move(hal));
    appcat::AppCatalog::install(std::move(apps));
    // The socket needs the application object's thread machinery.
    if (QCoreApplication::instance())
        startControlServer();
    else
        qAddPreRoutine(startControlServer);
}

SimWorld* SimWorld::programWorld()
{
    return programState().world.get();
}

// Goes through the whole scenario even when a step fails: the first failure sets the result and
// the error text, and whatever succeeded stays. It adds to the world rather than replacing it, so
// applying a scenario twice reports its plugged interfaces as plugged in already.
bool SimWorld::apply(const Scenario& scenario, QString* error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bool ok = true;
    QString firstError;
    // e is a reference on purpose: it is read inside the lambda, after the call in the first
    // argument has filled it. Passed by value, it could be copied before that call, as the order
    // in which arguments are evaluated is not fixed.
    auto note = [&](bool result, const QString& e) {
        if (!result && ok) {
            ok = false;
            firstError = e;
        }
    };
    if (!scenario.languages.isEmpty())
        m_apps.setPreferredLanguages(scenario.languages);
    m_hal.setRateApplyDelay(std::chrono::milliseconds(scenario.rateApplyDelayMs));
    // The stored id keeps this device single across repeated calls. A later scenario without it
    // does not take it away.
    if (scenario.unrelatedDevice && !m_unrelated)
        m_unrelated = m_hal.addDevice(VirtualDriver::unrelatedDevice());
    QString e;
    note(setDriverInstalled(scenario.driverInstalled, &e), e);
    for (const auto& i : scenario.interfaces)
        if (i.plugged)
            note(plug(i, &e), e);
    // Applications come after the devices, so an output device that this scenario brings exists by
    // the time a process naming its UID is added.
    for (const auto& a : scenario.applications)
        note(startApplication(a, &e), e);
    if (!ok)
        fail(error, firstError);
    return ok;
}

// The model key is the identity, so two interfaces of the same model cannot be plugged at once. A
// HID port that yields no path does not fail the plug; an empty path stands for an absent port
// throughout this class.
bool SimWorld::plug(const InterfaceSetup& setup, QString* error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const QString key = setup.model.key();
    if (m_plugged.count(key))
        return fail(error, QStringLiteral("%1 is plugged in already").arg(key));
    Plugged p;
    p.setup = setup;
    // The HID devices enumerate first, the audio device follows.
    if (setup.pcPort)
        p.pcPath = m_hid->plugPort(setup, HidSide::Port::Pc);
    if (setup.otgPort)
        p.otgPath = m_hid->plugPort(setup, HidSide::Port::Otg);
    // Has to run before p is moved into the map, since it stores the new audio id in p.
    bringUpAudio(p);
    m_plugged.emplace(key, std::move(p));
    return true;
}

void SimWorld::bringUpAudio(Plugged& p)
{
    const InterfaceSetup& setup = p.setup;
    // The vendor id is asked of the HID side, so the audio device and the HID devices of one
    // interface agree on it.
    ahal::DeviceProfile profile = setup.model.audioDevice(m_hid->vendorId());
    profile.nominalRate = setup.sampleRate;
    profile.bufferFrameSize = setup.bufferSize;
    // A name in the setup replaces both the device name and the USB registry name, keeping the two
    // equal; an empty one leaves the model's own names.
    if (!setup.audioName.isEmpty())
        profile.name = profile.usb->registryName = setup.audioName.toStdString();
    p.audio = m_hal.addDevice(profile);
    // The setup holds descriptions of signals, not running sources, so each new audio device gets
    // newly made ones.
    for (const auto& input : setup.inputs)
        m_hal.setInputSource(p.audio, input.first, input.second.makeSource());
}

bool SimWorld::unplug(const QString& modelKey, QString* error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto model = InterfaceModel::fromKey(modelKey);
    // An unknown key and a known model that is not plugged both end up at end(), so they share one
    // error.
    auto it = model ? m_plugged.find(model->key()) : m_plugged.end();
    if (it == m_plugged.end())
        return fail(error, QStringLiteral("%1 is not plugged in").arg(modelKey));
    m_hal.removeDevice(it->second.audio);
    std::vector<std::string> paths;
    for (const std::string& path : {it->second.pcPath, it->second.otgPath})
        if (!path.empty())
            paths.push_back(path);
    m_hid->unplug(paths);
    // Saved before erase() destroys the entry. Paths and audio id are left behind, as the next
    // plug makes new ones.
    m_unplugged[it->first] = it->second.setup;
    m_plugged.erase(it);
    return true;
}

InterfaceSetup SimWorld::replugSetup(const InterfaceModel& model) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Begins with the defaults and takes over selected fields only. Sample rate, buffer size and
    // audio name are not among them, so an interface plugged with a custom name returns under its
    // model's name. Nothing is plugged here; the result is meant for plug().
    InterfaceSetup setup;
    setup.model = model;
    auto it = m_unplugged.find(model.key());
    if (it != m_unplugged.end()) {
        setup.pcPort = it->second.pcPort;
        setup.otgPort = it->second.otgPort;
        setup.updateMode = it->second.updateMode;
        // Firmware taken while it was plugged stays on the device.
        setup.pcVersion = it->second.pcVersion;
        setup.otgVersion = it->second.otgVersion;
        // What is plugged into the inputs stays there while the USB cable
        // comes and goes.
        setup.inputs = it->second.inputs;
    }
    return setup;
}

// Takes no lock, so the caller must hold m_mutex. The pointer stays good until this entry is
// erased, because other insertions and removals do not move the elements of a std::map.
SimWorld::Plugged* SimWorld::findPlugged(const QString& modelKey)
{
    const auto model = InterfaceModel::fromKey(modelKey);
    auto it = model ? m_plugged.find(model->key()) : m_plugged.end();
    return it == m_plugged.end() ? nullptr : &it->second;
}

bool SimWorld::setHidPort(const QString& modelKey, HidSide::Port port, bool present, bool updateMode, QString* error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Plugged* p = findPlugged(modelKey);
    if (!p)
        return fail(error, QStringLiteral("%1 is not plugged in").arg(modelKey));
    const bool pc = port == HidSide::Port::Pc;
    // A reference into the record, so clearing or assigning path below updates what hidPaths() and
    // list() report.
    std::string& path = pc ? p->pcPath : p->otgPath;
    if (!pc && !p->setup.model.hasOtgPort())
        return fail(error, QStringLiteral("%1 has no OTG port").arg(modelKey));
    if (!present) {
        if (path.empty())
            return fail(error, QStringLiteral("that port of %1 is absent already").arg(modelKey));
        m_hid->unplug({path});
        // The flag in the setup is changed along with the path because unplug() saves the setup: a
        // port taken away here is still away when replugSetup() is used.
        path.clear();
        (pc ? p->setup.pcPort : p->setup.otgPort) = false;
        return true;
    }
    // Only the PC port has two modes. If it is present in normal mode, asking for normal mode is
    // refused, while asking for update mode goes on to enumerate it again. For the OTG port
    // updateMode has no effect.
    if (!path.empty() && (!pc || p->setup.updateMode == updateMode))
        return fail(error, QStringLiteral("that port of %1 is present already").arg(modelKey));
    if (!path.empty())
        m_hid->unplug({path});  // re-enumerates under the other id, with a new path
    // Must be set before plugPort(), which chooses the product id from the setup.
    if (pc)
        p->setup.updateMode = updateMode;
    (pc ? p->setup.pcPort : p->setup.otgPort) = true;
    path = m_hid->plugPort(p->setup, port);
    return true;
}

bool SimWorld::takeFirmware(uint16_t productId, const QString& version, QString* error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!isFirmwareVersion(version))
        return fail(error, QStringLiteral("versions are written as 1.2.3: %1").arg(version));
    // The first match in key order takes the firmware. An absent port has an empty path and cannot
    // match, and a PC port in update mode answers to its update id only, not to its normal one.
    for (auto& [key, p] : m_plugged) {
        const InterfaceModel& model = p.setup.model;
        const uint16_t pcId = p.setup.updateMode ? model.pcUpdateProductId() : model.pcProductId();
        const bool pc = !p.pcPath.empty() && pcId == productId;
        const bool otg = !p.otgPath.empty() && model.otgProductId() == productId;
        if (!pc && !otg)
            continue;
        const HidSide::Port side = pc ? HidSide::Port::Pc : HidSide::Port::Otg;
        // Kept in the setup too, for a port that enumerates with fresh registers.
        (pc ? p.setup.pcVersion : p.setup.otgVersion) = version;
        m_hid->setFirmwareVersion(pc ? p.pcPath : p.otgPath, side, version);
        if (pc && p.setup.updateMode) {
            // Leaving its loader, the PC side starts the interface again as
            // after a plug: its audio device goes, the PC port comes back
            // under its normal id, then the audio device under a new id. The
            // OTG side keeps running.
            m_hal.removeDevice(p.audio);
            // Zero means no audio device until bringUpAudio() stores the new id.
            p.audio = 0;
            // Locks the recursive mutex a second time. It changes fields of this entry but adds or
            // removes none, so p and the loop's iterator stay valid. The new port shares the
            // registers of a present OTG port; with no such port, its registers are filled from
            // the version stored in the setup above.
            const bool back = setHidPort(key, HidSide::Port::Pc, true, false, error);
            // The audio device returns whatever the port's result was; that result is what the
            // caller gets.
            bringUpAudio(p);
            return back;
        }
        return true;
    }
    // The id is written as four hex digits with leading zeros: 26 appears as 001a.
    return fail(error, QStringLiteral("no HID device with product id %1").arg(productId, 4, 16, QLatin1Char('0')));
}

// Goes by the audio device, so an interface whose HID ports are both absent still counts as
// plugged.
bool SimWorld::isPlugged(const QString& modelKey) const
{
    return audioDevice(modelKey) != 0;
}

ahal::ObjectId SimWorld::audioDevice(const QString& modelKey) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto model = InterfaceModel::fromKey(modelKey);
    auto it = model ? m_plugged.find(model->key()) : m_plugged.end();
    return it == m_plugged.end() ? 0 : it->second.audio;
}

std::vector<std::string> SimWorld::hidPaths(const QString& modelKey) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto model = InterfaceModel::fromKey(modelKey);
    auto it = model ? m_plugged.find(model->key()) : m_plugged.end();
    // The PC path comes before the OTG path, but absent ports are skipped, so a single entry may
    // belong to either port.
    std::vector<std::string> paths;
    if (it != m_plugged.end())
        for (const std::string& path : {it->second.pcPath, it->second.otgPath})
            if (!path.empty())
                paths.push_back(path);
    return paths;
}

bool SimWorld::setDriverInstalled(bool installed, QString*)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A non-empty id list is the mark of an installed driver: installing twice adds no second set,
    // and removing twice finds nothing to remove. The result is true in every case.
    if (installed && m_driverDevices.empty()) {
        for (const auto& profile : VirtualDriver::devices())
            m_driverDevices.push_back(m_hal.addDevice(profile));
    } else if (!installed) {
        for (ahal::ObjectId id : m_driverDevices)
            m_hal.removeDevice(id);
        m_driverDevices.clear();
    }
    return true;
}

ahal::ObjectId SimWorld::resolveDevice(const QString& device) const
{
    // A model key takes precedence over a UID. A known model that is not plugged gives 0 at once,
    // without a UID lookup. Callers hold m_mutex and treat 0 as no such device.
    if (const auto model = InterfaceModel::fromKey(device)) {
        auto it = m_plugged.find(model->key());
        return it == m_plugged.end() ? 0 : it->second.audio;
    }
    return m_hal.translateUidToDevice(device.toStdString());
}

bool SimWorld::setRate(const QString& device, double rate, QString* error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const ahal::ObjectId id = resolveDevice(device);
    if (!id)
        return fail(error, QStringLiteral("no device %1").arg(device));
    // Changes the running device only. The setup keeps its rate, so an interface plugged at 48000
    // Hz and switched to 96000 here is back at 48000 after the restart in takeFirmware().
    const ahal::Status s = m_hal.setRateFromOutside(id, rate);
    if (s == ahal::kUnsupportedFormat)
        return fail(error, QStringLiteral("%1 does not support %2 Hz").arg(device).arg(rate));
    if (s != ahal::kNoError)
        return fail(error, QStringLiteral("rate change refused (err=%1)").arg(s));
    return true;
}

bool SimWorld::setBufferSize(const QString& device, uint32_t frames, QString* error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const ahal::ObjectId id = resolveDevice(device);
    if (!id)
        return fail(error, QStringLiteral("no device %1").arg(device));
    // As with the rate, the new size is not written to the setup.
    const ahal::Status s = m_hal.setBufferFrameSizeFromOutside(id, frames);
    if (s == ahal::kUnsupportedFormat)
        return fail(error, QStringLiteral("%1 does not support %2 frames").arg(device).arg(frames));
    if (s != ahal::kNoError)
        return fail(error, QStringLiteral("buffer size change refused (err=%1)").arg(s));
    return true;
}

bool SimWorld::setInputSignal(const QString& device, uint32_t channel, const SignalConfig& signal, QString* error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const ahal::ObjectId id = resolveDevice(device);
    if (!id)
        return fail(error, QStringLiteral("no device %1").arg(device));
    // Channels count from 0 in the call but from 1 in the message, so a refused channel 2 is
    // reported as input channel 3.
    if (m_hal.setInputSource(id, channel, signal.makeSource()) != ahal::kNoError)
        return fail(error, QStringLiteral("%1 has no input channel %2").arg(device).arg(channel + 1));
    // An interface's input signal is a microphone or an instrument in its
    // socket, not part of the device: the setup keeps it, so the audio device
    // of a replug or of the restart after a recovery hears it again.
    for (auto& [key, p] : m_plugged) {
        // Devices that belong to no interface match no entry, so their signal is set but not
        // remembered here.
        if (p.audio != id)
            continue;
        auto& inputs = p.setup.inputs;
        // Each channel keeps one entry: a new signal replaces the old one instead of queuing
        // behind it.
        auto same = std::find_if(inputs.begin(), inputs.end(), [channel](const auto& i) { return i.first == channel; });
        if (same != inputs.end())
            same->second = signal;
        else
            inputs.emplace_back(channel, signal);
    }
    return true;
}

// Entries are tried in the order they became known, and the first one that matches in any way
// wins. A numeric ref is still compared with names and bundle ids too. Names ignore case, bundle
// ids do not. The pointer refers into a vector, so it must not be kept across a push_back().
SimWorld::App* SimWorld::findApp(const QString& ref)
{
    bool isNumber = false;
    const qint64 pid = ref.toLongLong(&isNumber);
    for (App& a : m_known)
        if ((isNumber && a.setup.pid == pid) || a.setup.bundleId == ref
            || a.setup.name.compare(ref, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

bool SimWorld::launch(App& app, QString* error)
{
    if (app.process)
        return fail(error, QStringLiteral("%1 is running already").arg(app.setup.name));
    const auto& s = app.setup;
    // The catalog learns of the application and its pid before the audio layer gets the process,
    // so a pid seen there can already be looked up. The returned bundle path is also needed for
    // the executable path below.
    const QString bundlePath = m_apps.addApplication({s.bundleId, s.name, {}, iconColorFor(s.name)});
    m_apps.addProcess(s.pid, s.bundleId);
    ahal::ProcessProfile profile;
    profile.pid = int32_t(s.pid);
    profile.bundleId = s.bundleId.toStdString();
    profile.executablePath = appcat::SimAppCatalog::executableInBundle(bundlePath).toStdString();
    // An application without a chosen output plays to the unrelated built-in device.
    profile.outputDeviceUid = s.output.isEmpty() ? std::string(VirtualDriver::kUnrelatedUid) : s.output.toStdString();
    profile.source = s.signal.makeSource();
    profile.runningOutput = s.playing;
    // The non-zero id marks the application as running; stopApplication() needs it to remove the
    // process.
    app.process = m_hal.addProcess(profile);
    return true;
}

bool SimWorld::startApplication(const ApplicationSetup& setup, QString* error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (setup.pid <= 1 || setup.name.isEmpty())
        return fail(error, QStringLiteral("an application needs a pid and a name"));
    for (App& a : m_known) {
        // Either the same pid or the same name makes it a known application. With a stopped
        // "Player" of pid 500, a setup for "player" with pid 501 overwrites that entry instead of
        // adding one; if it were running, the call would be refused.
        if (a.setup.pid == setup.pid || a.setup.name.compare(setup.name, Qt::CaseInsensitive) == 0) {
            if (a.process)
                return fail(error, QStringLiteral("%1 is running already").arg(a.setup.name));
            a.setup = setup;
            return launch(a, error);
        }
    }
    // Stored before launching, because launch() records the process id in the entry it is given.
    // back() is taken after push_back(), which may move the elements.
    m_known.push_back({setup, 0});
    return launch(m_known.back(), error);
}

bool SimWorld::startApplication(const QString& ref, QString* error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    App* app = findApp(ref);
    if (!app)
        return fail(error, QStringLiteral("no application %1").arg(ref));
    return launch(*app, error);
}

bool SimWorld::stopApplication(const QString& ref, QString* error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    App* app = findApp(ref);
    if (!app || !app->process)
        return fail(error, QStringLiteral("no running application %1").arg(ref));
    m_hal.removeProcess(app->process);
    m_apps.removeProcess(app->setup.pid);
    // The entry stays in the list with its setup, so startApplication() can launch it again by
    // reference.
    app->process = 0;
    return true;
}

std::optional<ApplicationSetup> SimWorld::application(const QString& ref) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // findApp() is not const because it hands out a modifiable entry; nothing is modified through
    // it here. The caller receives a copy of the setup, which stays usable after the lock is
    // released.
    const App* app = const_cast<SimWorld*>(this)->findApp(ref);
    if (!app || !app->process)
        return std::nullopt;
    return app->setup;
}

QString SimWorld::list() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    QString out;
    QTextStream s(&out);
    s << "devices:\n";
    for (const auto& d : m_hal.deviceInfos()) {
        // Profiles list channels per stream, so the totals are sums: streams of 2 and 4 channels
        // count as 6.
        uint32_t in = 0, outs = 0;
        for (uint32_t c : d.profile.inputStreams)
            in += c;
        for (uint32_t c : d.profile.outputStreams)
            outs += c;
        s << "  " << d.id << "  " << QString::fromStdString(d.profile.uid) << "  \"" << QString::fromStdString(d.profile.name)
          << "\"  " << QString::fromStdString(d.profile.manufacturer) << "  " << d.profile.nominalRate << " Hz  "
          << d.profile.bufferFrameSize << " frames  in " << in << " out " << outs << (d.running ? "  running" : "")
          << "\n";
    }
    s << "interfaces:\n";
    for (const auto& p : m_plugged) {
        s << "  " << p.first << "  audio " << p.second.audio << "  pc "
          << (p.second.pcPath.empty() ? QStringLiteral("absent")
                                      : QString::fromStdString(p.second.pcPath)
                      + (p.second.setup.updateMode ? QStringLiteral(" (update mode)") : QString()))
          << "  otg " << (p.second.otgPath.empty() ? QStringLiteral("absent") : QString::fromStdString(p.second.otgPath))
          << "\n";
    }
    s << "applications:\n";
    const auto processes = m_hal.processInfos();
    for (const App& a : m_known) {
        s << "  " << a.setup.pid << "  " << a.setup.bundleId << "  \"" << a.setup.name << "\"  ";
        if (!a.process) {
            s << "not running\n";
            continue;
        }
        // Matches the entry to the audio layer's own report by process id. Playing state, output
        // device and muting are taken from that report, the signal from the setup kept here.
        for (const auto& p : processes)
            if (p.id == a.process)
                s << (p.profile.runningOutput ? "playing " : "silent ") << a.setup.signal.describe() << " -> "
                  << QString::fromStdString(p.profile.outputDeviceUid) << (p.muted ? "  (muted by a tap)" : "");
        s << "\n";
    }
    return out;
}

} // namespace simworld
