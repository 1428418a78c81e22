/*
 * Runs a mixer on a simulated audio interface and lets QML tests drive it and read its output as
 * numbers. start() has to come first: it builds the world, waits until the mixer plays and
 * registers the models; attach() then hands the probe and its objects to a QML engine. Constant
 * levels feed the inputs, and play() returns what reaches each output, so a test can tell which
 * inputs are in a sum. resetMixer() restores the settings between tests, while replug() swaps the
 * interface under the living models.
 */
#include "MixerProbe.h"

#include "AudioSessionModel.h"
#include "LanguageManager.h"
#include "SignalConfig.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

namespace {

// Each input channel its own power of two, so a sum shows who is in it.
constexpr float kIn1 = 0.5f, kIn2 = 0.25f, kOtgL = 0.125f, kOtgR = 0.0625f;

} // namespace

MixerProbe::MixerProbe() = default;

MixerProbe::~MixerProbe()
{
    stop();
}

void MixerProbe::start()
{
    m_world = std::make_unique<MixerWorld>();
    m_plugged = QStringLiteral("kt40-live-r2");
    if (!m_world->plug(m_plugged))
        qFatal("the simulated interface could not be plugged");
    // The output meters fall back to silence between tests in a fraction of
    // the real time: the poll's decay per poll stays as it is.
    AudioChannelManage::Timings timings = MixerWorld::fastTimings();
    timings.meterPollMs = 5;
    AudioChannelManage& manager = m_world->start(timings);
    m_hardware = std::make_unique<ChannelListModel>(&m_world->config);
    m_virtual = std::make_unique<ChannelListModel>(&m_world->config);
    m_output = std::make_unique<ChannelListModel>(&m_world->config);
    m_hardware->connectHardwareChannelsUpdated(&manager);
    m_virtual->connectVirtualChannelsUpdated(&manager);
    m_output->connectOutputChannelsUpdated(&manager);
    m_iface = m_world->world->audioDevice(m_plugged);
    // The wait keeps the event loop running, so timers and queued signals still get through; a
    // plain sleep would hold them up.
    if (!QTest::qWaitFor([this] { return m_world->mixerPlays(m_iface); }, 10000))
        qFatal("the mixer never played on the simulated interface");
    m_world->hal.enableCapture(m_iface, 48000);
    feedConstantInputs();
    // The same two calls stand in resetMixer(), so the first test begins with the same output
    // choice as the later ones.
    m_output->setOutputChannel(true, false, true);
    m_output->setOutputChannel(false, true, true);
    m_language = std::make_unique<LanguageManager>();
    m_language->initialize();

    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Utils.qml")), "Utils", 1, 0, "Utils");
    // The QML engine does not take these models over. They stay with the probe, so they have to
    // live as long as an engine uses them.
    qmlRegisterSingletonInstance("Kelvo.Models", 1, 0, "HardwareModel", m_hardware.get());
    qmlRegisterSingletonInstance("Kelvo.Models", 1, 0, "VirtualModel", m_virtual.get());
    qmlRegisterSingletonInstance("Kelvo.Models", 1, 0, "OutputModel", m_output.get());
    qmlRegisterType<AudioSessionModel>("Kelvo.Models", 1, 0, "AudioSessionModel");
}

void MixerProbe::attach(QQmlEngine* engine)
{
    m_engine = engine;
    QQmlContext* context = engine->rootContext();
    context->setContextProperty(QStringLiteral("mixerProbe"), this);
    context->setContextProperty(QStringLiteral("audioManager"), m_world->manager.get());
    context->setContextProperty(QStringLiteral("widgetContainer"), &m_container);
    context->setContextProperty(QStringLiteral("languageManager"), m_language.get());
    // Set to null rather than left out: QML that reads an unknown name gets a ReferenceError,
    // while a null property can be tested for.
    context->setContextProperty(QStringLiteral("sessionManager"), nullptr);
    context->setContextProperty(QStringLiteral("vstManager"), nullptr);
    context->setContextProperty(QStringLiteral("Resize"), nullptr);
}

// The models go before the world, because they were built on its config. A second call does
// nothing, so the destructor may follow an explicit stop().
void MixerProbe::stop()
{
    m_hardware.reset();
    m_virtual.reset();
    m_output.reset();
    m_language.reset();
    m_world.reset();
}

double MixerProbe::in1() const { return kIn1; }
double MixerProbe::in2() const { return kIn2; }
double MixerProbe::otgLeft() const { return kOtgL; }
double MixerProbe::otgRight() const { return kOtgR; }

void MixerProbe::feedConstantInputs()
{
    // The level engine captures them from the interface as it would a
    // microphone; a model with fewer inputs refuses the channels it lacks.
    const float levels[4] = {kIn1, kIn2, kOtgL, kOtgR};
    for (uint32_t k = 0; k < 4; ++k)
        m_world->hal.setInputSource(m_iface, k, ahal::SignalSource::dc(levels[k], levels[k]));
}

// Old capture is cleared first, so the values come from this run alone. Only the last sample of
// each channel counts. With the gains at unity, 0.625 can only be 0.5 + 0.125, the first input and
// the left OTG channel. The list has four entries even if the interface has fewer outputs; the
// missing ones read 0.0.
QVariantList MixerProbe::play(int frames)
{
    m_world->hal.clearCapture(m_iface);
    m_world->hal.advanceFrames(uint64_t(frames), 48000);
    const ahal::OutputCapture::Data data = m_world->hal.captured(m_iface);
    QVariantList out;
    for (uint32_t c = 0; c < 4; ++c) {
        const std::vector<float> channel = c < data.channels ? data.channel(c) : std::vector<float>();
        out << (channel.empty() ? 0.0 : double(channel.back()));
    }
    return out;
}

void MixerProbe::resetMixer()
{
    AudioChannelManage* manager = m_world->manager.get();
    if (manager->asioInfoMap().value(QStringLiteral("isBind")).toBool())
        manager->setStereoBindStatus(false);
    for (ChannelListModel* model : {m_hardware.get(), m_virtual.get()}) {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString name = model->data(model->index(row), ChannelListModel::ChannelNameRole).toString();
            model->updateVisibleState(name, true);
            model->updateAllMuteState(name, false);
            model->updateInputMuteState(name, true, false);
            model->updateInputMuteState(name, false, false);
            model->updateStreamVolume(name, 100);
            model->updateChatVolume(name, 100);
            model->updateLinkState(name, false);
        }
    }
    for (const QString name : {QStringLiteral("Stream Input"), QStringLiteral("Chat Input")}) {
        m_output->updateOutputVolume(name, 100);
        m_output->updateOutputMuteState(name, false);
    }
    m_output->setOutputChannel(true, false, true);
    m_output->setOutputChannel(false, true, true);
    m_container.closedExcept.clear();
    m_container.hardwareNames.clear();
    for (const QString& channel : std::as_const(m_routed))
        m_world->mixer->unassign(channel.toStdString());
    m_routed.clear();
    // The bus peaks the last plays left wait for the meter poll's next beat,
    // which need not come before this test's first play (the plays run no
    // event loop): read with it, they would show on its meters.
    float streamLeft = 0, streamRight = 0, chatLeft = 0, chatRight = 0;
    m_world->mixer->readOutputPeak(streamLeft, streamRight, chatLeft, chatRight);
}

void MixerProbe::emitHardwareLevel(const QString& name, double left, double right)
{
    // Emits the manager's own signal, so its listeners get exactly these levels without audio
    // being played.
    emit m_world->manager->hardwareLevelUpdated(name, left, right);
}

void MixerProbe::setStereoBind(bool bind)
{
    m_world->manager->setStereoBindStatus(bind);
}

// m_plugged keeps its key, so plugBack() knows what to plug in again.
bool MixerProbe::unplug()
{
    if (!m_world->world->unplug(m_plugged))
        return false;
    m_world->settle();
    return m_world->manager->currentDevice().isEmpty();
}

bool MixerProbe::plugBack()
{
    return replug(m_plugged);
}

bool MixerProbe::routeApplication(const QString& channel)
{
    simworld::ApplicationSetup app;
    app.pid = 4000 + ++m_applications;
    app.bundleId = QStringLiteral("com.example.dc%1").arg(app.pid);
    app.name = QStringLiteral("DC Player");
    app.signal = *simworld::SignalConfig::fromWords({QStringLiteral("dc"), QStringLiteral("0.5")}, nullptr);
    if (!m_world->world->startApplication(app))
        return false;
    // Noted before the assignment, so resetMixer() takes the channel back even if assign() reports
    // a failure.
    m_routed.append(channel);
    return m_world->mixer->assign(channel.toStdString(), m_world->hal.processByPid(app.pid));
}

bool MixerProbe::replug(const QString& modelKey)
{
    // m_plugged still names the old interface here and changes only once the new one is in. If
    // plugging fails, plugBack() can therefore try the old one again.
    if (m_world->manager->currentDevice().isEmpty()) {
        // Nothing to unplug.
    } else if (!m_world->world->unplug(m_plugged)) {
        return false;
    }
    m_world->settle();
    if (!m_world->plug(modelKey))
        return false;
    m_plugged = modelKey;
    m_world->settle();
    // The device has to be looked up again after the swap, and capture and input levels are set up
    // anew for it, otherwise play() would go on reading the old one.
    m_iface = m_world->world->audioDevice(m_plugged);
    if (!QTest::qWaitFor([this] { return m_world->mixerPlays(m_iface); }, 10000))
        return false;
    m_world->hal.enableCapture(m_iface, 48000);
    feedConstantInputs();
    return !m_world->manager->currentDevice().isEmpty();
}

void MixerProbe::switchLanguage(const QString& displayName)
{
    m_language->setCurrentLanguage(displayName);
    if (m_engine)
        m_engine->retranslate();
}

QStringList MixerProbe::closedPopupsExcept() const
{
    QStringList out;
    for (int type : m_container.closedExcept)
        out << QString::number(type);
    return out;
}
