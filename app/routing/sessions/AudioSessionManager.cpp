/*
 * Polls the platform for processes that are playing output, publishes them as sessions when the
 * set of process ids changes, and routes single processes into channels through the router. The
 * poll also fills the map from process id to process object that both routing calls look up, so a
 * process must have been seen by a poll before it can be routed. Channel choices made in one popup
 * are relayed by signal so that the others can give the application up. Polling starts in the
 * constructor and can be suspended by a flag.
 */
#include "AudioSessionManager.h"

#include "AudioSessionAppInfo.h"
#include "AudioSessionPlatform.h"
#include "AudioSessionRouter.h"

#include <QDebug>
#include <QMetaObject>
#include <QSet>
#include <QTimer>

namespace {

constexpr int kRefreshIntervalMs = 1000;

void logInfo(const QString& line)
{
    qInfo().noquote() << line;
}

void logWarning(const QString& line)
{
    qWarning().noquote() << line;
}

} // namespace

AudioSessionManager::AudioSessionManager(QObject* parent)
    : AudioSessionManager(AudioSessionPlatform::createDefault(), AudioSessionRouter::createDefault(), parent)
{
}

// m_appInfo is built from the member m_platform, since the parameter has been moved from by then;
// m_platform must therefore stay declared before m_appInfo.
AudioSessionManager::AudioSessionManager(std::shared_ptr<AudioSessionPlatform> platform,
                                         std::shared_ptr<AudioSessionRouter> router, QObject* parent)
    : QObject(parent)
    , m_platform(std::move(platform))
    , m_router(std::move(router))
    , m_appInfo(std::make_unique<AudioSessionAppInfo>(m_platform))
{
    registerAudioSessionMetaTypes();
    startRefreshCycle();
}

// Defined here, where AudioSessionAppInfo is a complete type, because the unique_ptr needs that to
// delete it.
AudioSessionManager::~AudioSessionManager() = default;

void AudioSessionManager::startRefreshCycle()
{
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &AudioSessionManager::refreshSessionsList);
    timer->start(kRefreshIntervalMs);
    // The first poll is queued rather than called, so it runs from the event loop, and receivers
    // connected right after construction still get the first list.
    QMetaObject::invokeMethod(this, &AudioSessionManager::refreshSessionsList, Qt::QueuedConnection);
}

void AudioSessionManager::refreshSessionsList()
{
    // While suppressed, the last published list stays in place and no system read is made.
    if (m_suppressRefresh)
        return;
    const QList<AudioSession> fresh = collectAudioSessions();
    // Only the count and the process ids, position by position, decide whether to publish. Ids 10,
    // 20 followed by 20, 10 count as a change; a new display name under the same ids does not.
    bool changed = fresh.size() != m_sessions.size();
    for (qsizetype i = 0; !changed && i < fresh.size(); ++i)
        changed = fresh.at(i).sessionId != m_sessions.at(i).sessionId;
    if (!changed)
        return;
    m_sessions = fresh;
    logInfo(QString::asprintf("[AudioSessionManager] running audio apps: %lld", static_cast<long long>(m_sessions.size())));
    for (const AudioSession& session : std::as_const(m_sessions))
        logInfo(QString::asprintf("  - pid=%lu %s", static_cast<unsigned long>(session.sessionId),
                                  session.sessionName.toUtf8().constData()));
    emit sessionsListUpdated(m_sessions);
}

QList<AudioSession> AudioSessionManager::collectAudioSessions()
{
    QList<AudioSession> list;
    std::vector<uint32_t> processes;
    // A failed read returns an empty list, which the caller treats as no application playing. It
    // leaves before keepIconsOf, so the cached icons survive it.
    if (!m_platform || !m_platform->processObjects(processes))
        return list;
    const qint64 ownPid = m_platform->ownPid();
    QSet<QPair<qint64, QString>> listed;
    for (const uint32_t process : processes) {
        uint32_t running = 0;
        if (!m_platform->processIsRunningOutput(process, running) || running == 0)
            continue;
        int32_t pid = 0;
        // A failed read may leave any value behind, so it is set to 0, which the next check drops.
        if (!m_platform->processPid(process, pid))
            pid = 0;
        // This program's own output is kept out of the list.
        if (pid <= 0 || pid == ownPid)
            continue;
        std::string bundle;
        if (!m_platform->processBundleId(process, bundle))
            continue;
        // The bundle id is read into a fixed buffer of 256 bytes.
        if (bundle.size() > 255)
            bundle.resize(255);
        const QString bundleId = QString::fromUtf8(bundle.data(), static_cast<qsizetype>(bundle.size()));
        if (bundleId.isEmpty())
            continue;
        // A process id that is seen again gets its newest process object, so routing addresses the
        // current one.
        m_processObjects.insert(static_cast<unsigned long>(pid), process);

        AudioSession session;
        session.sessionId = static_cast<quint64>(pid);
        session.sessionName = bundleId;
        session.sessionAliasName = m_appInfo->appDisplayName(bundleId, pid);
        session.appIcon = m_appInfo->cachedIconDataUrl(bundleId, pid);
        session.deviceType = true;
        // The model shows a failed routing only for rows in state 1, so this value is what lets a
        // listed application be marked failed.
        session.audioSessionState = 1;
        list.append(session);
        listed.insert(qMakePair(static_cast<qint64>(pid), bundleId));
    }
    // Runs after the loop, when the set is complete; called earlier it would discard icons of
    // processes not yet visited.
    m_appInfo->keepIconsOf(listed);
    return list;
}

QList<AudioSession> AudioSessionManager::getCurrentSessions() const
{
    return m_sessions;
}

QString AudioSessionManager::getDefaultOutputDevice() const
{
    return m_defaultOutputDevice;
}

// Takes the first device, in the platform's order, that passes both the maker and the name test. A
// device whose maker or name cannot be read is skipped, and 0 stands for no device.
uint32_t AudioSessionManager::findOutputDeviceForTaps() const
{
    std::vector<uint32_t> devices;
    if (!m_platform || !m_platform->devices(devices))
        return 0;
    for (const uint32_t device : devices) {
        std::string maker;
        if (!m_platform->deviceManufacturer(device, maker) || maker.find("Kelvo") == std::string::npos)
            continue;
        std::string name;
        if (!m_platform->deviceName(device, name))
            continue;
        const QString qname = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        // The leading "R" must be a capital, while the other name may appear anywhere and in any
        // case.
        if (qname.startsWith(QLatin1Char('R'), Qt::CaseSensitive)
            || qname.contains(QLatin1String("ToneBench 2x2"), Qt::CaseInsensitive))
            return device;
    }
    return 0;
}

// Hands the router the current output device before anything else, so the device is looked up
// afresh with each request, even one with an empty channel name. An empty name then counts as
// success without routing; a process id no poll has listed fails.
bool AudioSessionManager::setProcessEndpoint(unsigned long processId, const QString& deviceName, bool isShow)
{
    Q_UNUSED(isShow)
    if (m_router)
        m_router->setR2Device(findOutputDeviceForTaps());
    if (deviceName.isEmpty()) {
        logInfo(QString::asprintf("[AudioSessionManager] setProcessEndpoint pid=%lu 空通道名,忽略", processId));
        return true;
    }
    const auto it = m_processObjects.constFind(processId);
    if (it == m_processObjects.constEnd()) {
        logWarning(QString::asprintf("[AudioSessionManager] 未找到 pid=%lu 的进程对象", processId));
        return false;
    }
    const uint32_t process = it.value();
    const QByteArray channel = deviceName.toUtf8();
    // Without a router this is false, which the model turns into a row that is not pending.
    const bool ok = m_router && m_router->assign(std::string(channel.constData(), size_t(channel.size())), process);
    logInfo(QString::asprintf("[AudioSessionManager] assign pid=%lu proc=%u -> '%s' %s", processId, process,
                              channel.constData(), ok ? "OK" : "FAIL"));
    return ok;
}

// The return value tells whether the process id was known, not what the router did with the
// request.
bool AudioSessionManager::setProcessToDefaultEndpoint(unsigned long processId, bool isOutput, bool isShow)
{
    Q_UNUSED(isOutput)
    Q_UNUSED(isShow)
    const auto it = m_processObjects.constFind(processId);
    if (it == m_processObjects.constEnd()) {
        logWarning(QString::asprintf("[AudioSessionManager] setProcessToDefaultEndpoint: 未找到 pid=%lu 的进程对象",
                                     processId));
        return false;
    }
    if (m_router)
        m_router->unassignProc(it.value());
    logInfo(QString::asprintf("[AudioSessionManager] setProcessToDefaultEndpoint pid=%lu proc=%u -> 停止 tap", processId,
                              it.value()));
    return true;
}

// Remembers one channel per session name and announces only a change, so choosing the same channel
// twice in a row emits a single signal.
void AudioSessionManager::updateSessionSelection(const QString& sessionName, const QString& channelName)
{
    if (sessionName.isEmpty())
        return;
    const auto it = m_sessionChannels.constFind(sessionName);
    if (it != m_sessionChannels.constEnd() && it.value() == channelName)
        return;
    m_sessionChannels.insert(sessionName, channelName);
    emit sessionSelectionChanged(sessionName, channelName);
    logInfo(QString::asprintf("[AudioSessionManager] session '%s' -> channel '%s'", sessionName.toUtf8().constData(),
                              channelName.toUtf8().constData()));
}

// Polling already began in the constructor, so there is nothing to start here.
bool AudioSessionManager::initialize()
{
    m_initialized = true;
    return true;
}

void AudioSessionManager::cleanup()
{
    // The taps go with the mixer's own shutdown.
}

// Lifting the suppression does not poll at once; the timer keeps running throughout, and its next
// tick, at most about a second later, refreshes the list.
void AudioSessionManager::setSuppressSessionRefresh(bool suppress)
{
    m_suppressRefresh = suppress;
    logInfo(QString::asprintf("[AudioSessionManager] scan %s", suppress ? "已抑制" : "已恢复"));
}

// Only passes the request on; the receivers of the signal do the closing.
void AudioSessionManager::closeAllSessionPopups(const QString& channelName)
{
    emit closeAllSessionPopupsRequested(channelName);
}

void AudioSessionManager::restartWithAdmin() {}

bool AudioSessionManager::isHostUsingAdminPrivileges() const
{
    return false;
}

void AudioSessionManager::onConnectDeviceChanged(QString deviceName)
{
    // The list does not depend on the connected interface; kept for callers
    // that ask which one it was.
    m_device = deviceName;
}

void AudioSessionManager::onSessionsListUpdated(const QList<AudioSession>& sessions) { Q_UNUSED(sessions) }

void AudioSessionManager::onDefaultAudioDevicesUpdated(const QString& defaultInputDevice,
                                                       const QString& defaultOutputDevice)
{
    Q_UNUSED(defaultInputDevice)
    Q_UNUSED(defaultOutputDevice)
}

void AudioSessionManager::onProxyInitialized() {}

void AudioSessionManager::onAdminPermissionDenied() {}
