/*
 * Holds the application rows of one popup, bound to one playback channel, and decides which are
 * checked, pending or failed. Lists from the manager arrive by queued signal, are gathered by a
 * timer and merged by session name, so a row keeps its state across updates. One selection rule
 * serves first fill, insertion, refresh and channel change; it weighs the channel's saved names
 * against the other channels' and may ask the manager to route. The checked names are written back
 * to the configuration. The manager and the channel may be set in either order, because setting
 * the channel reapplies the rule to rows already there.
 */
#include "AudioSessionModel.h"

#include "AudioSessionManager.h"
#include "ConfigManager.h"

#include <QDebug>
#include <QMetaEnum>

AudioSessionModel::AudioSessionModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_appChannels{QStringLiteral("Playback 5/6"), QStringLiteral("Playback 3/4"), QStringLiteral("Playback 1/2")}
    , m_flushTimer(new QTimer(this))
{
    // The types must be registered before the queued connections made later have to copy these
    // arguments.
    registerAudioSessionMetaTypes();
    // Single shot: one start gives one flush, and updateSessions starts it again when new data
    // comes.
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(kFlushDelayMs);
    connect(m_flushTimer, &QTimer::timeout, this, &AudioSessionModel::flushPendingSessionsUpdate);
}

AudioSessionModel::~AudioSessionModel() = default;

int AudioSessionModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return static_cast<int>(m_sessions.size());
}

// Inside this class the bare names such as sessionId and isCheck are role numbers; the row's
// fields of the same names are reached through s. A row outside the list or an unknown role gives
// an invalid QVariant.
QVariant AudioSessionModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_sessions.size())
        return QVariant();
    const AudioSession& s = m_sessions.at(row);
    switch (role) {
    case sessionId:
        return QVariant::fromValue(static_cast<qint64>(s.sessionId));
    case sessionName:
        return s.sessionName;
    case sessionAliasName:
        return s.sessionAliasName;
    case deviceName:
        return s.deviceName;
    case curDeviceName:
        return s.curDeviceName;
    case deviceType:
        return s.deviceType;
    case isCheck:
        return s.isCheck;
    case isFailed:
        return s.isFailed;
    case isPending:
        return s.isPending;
    case audioSessionState:
        return s.audioSessionState;
    case appIcon:
        return s.appIcon;
    case firstIconChannelName:
        return s.firstIconChannelName;
    default:
        return QVariant();
    }
}

// The role names come from the enum's own keys, so renaming a key also renames the property that
// QML delegates bind to.
QHash<int, QByteArray> AudioSessionModel::roleNames() const
{
    QHash<int, QByteArray> names;
    const QMetaEnum roles = QMetaEnum::fromType<AudioSessionType>();
    for (int i = 0; i < roles.keyCount(); ++i)
        names.insert(roles.value(i), QByteArray(roles.key(i)));
    return names;
}

int AudioSessionModel::getCount() const
{
    return static_cast<int>(m_sessions.size());
}

// The language is read at each call, so a switch takes effect with the next message.
QString AudioSessionModel::localized(const char* english, const char* chinese) const
{
    if (ConfigManager::instance()->loadCurLanguage() == QLatin1String("English"))
        return QString::fromUtf8(english);
    return QString::fromUtf8(chinese);
}

// ------------------------------------------------------------------ binding

void AudioSessionModel::connectSessionManage(QObject* manager)
{
    if (!manager)
        return;
    // The cast gives null for an object of another class. Nothing is connected then, and the
    // routing code, which tests this pointer, does nothing.
    m_sessionManager = qobject_cast<AudioSessionManager*>(manager);
    if (!m_sessionManager)
        return;
    AudioSessionManager* m = m_sessionManager.data();
    // Queued, so the slots run from the event loop and not inside the manager's emit. setData, for
    // one, calls updateSessionSelection, whose signal must not come back into this model while a
    // row is half changed.
    connect(m, &AudioSessionManager::sessionsListUpdated, this, &AudioSessionModel::updateSessions,
            Qt::QueuedConnection);
    connect(m, &AudioSessionManager::defaultAudioDevicesUpdated, this, &AudioSessionModel::updateDefaultAudioDevices,
            Qt::QueuedConnection);
    connect(m, &AudioSessionManager::activeSessionIconListUpdated, this,
            &AudioSessionModel::onActiveSessionIconListUpdated, Qt::QueuedConnection);
    connect(m, &AudioSessionManager::sessionSelectionChanged, this, &AudioSessionModel::onSessionSelectionChanged,
            Qt::QueuedConnection);
    connect(m, &AudioSessionManager::updateSessionCurDevice, this, &AudioSessionModel::onUpdateSessionCurDevice,
            Qt::QueuedConnection);
    connect(m, &AudioSessionManager::processEndpointConfirmed, this, &AudioSessionModel::onProcessEndpointConfirmed,
            Qt::QueuedConnection);
    connect(this, &AudioSessionModel::sendMessage, m, &AudioSessionManager::sendMessage, Qt::QueuedConnection);
    // The manager publishes only when the list changes, so a list sent before this connection has
    // to be fetched here; otherwise the popup would stay empty until some application starts or
    // stops.
    const QList<AudioSession> current = m->getCurrentSessions();
    if (!current.isEmpty())
        InitSessionList(current);
}

void AudioSessionModel::setCurrenDevice(QString name)
{
    if (name.isEmpty())
        return;
    m_currentChannel = name;
    ConfigManager* config = ConfigManager::instance();
    if (config->hasChannel(name))
        m_checkedNames = config->channel(name).processInfoList;
    // Rows that already exist were judged without this channel, so they are judged again. Before
    // the first fill there is nothing to do, since InitSessionList will use the names loaded
    // above.
    if (m_initialized)
        applySavedSelection();
    emit firstIconUrlChanged();
}

void AudioSessionModel::updateDefaultAudioDevices(QString defaultInputDevice, QString defaultOutputDevice)
{
    // An empty name means no news about that device and keeps the previous value.
    if (!defaultInputDevice.isEmpty())
        m_defaultInputDevice = defaultInputDevice;
    if (!defaultOutputDevice.isEmpty())
        m_defaultOutputDevice = defaultOutputDevice;
}

// ------------------------------------------------------------------ throttle

void AudioSessionModel::updateSessions(QList<AudioSession> sessionsList)
{
    // A newer list replaces one not yet applied, and a running timer is not restarted. Three lists
    // arriving before it fires cause one flush, with the third list, and steady arrivals cannot
    // postpone it.
    m_pendingSessions = sessionsList;
    m_hasPendingUpdate = true;
    if (!m_flushTimer->isActive() && !m_flushing)
        m_flushTimer->start();
}

void AudioSessionModel::flushPendingSessionsUpdate()
{
    // m_flushing also keeps a nested call from merging while the rows are being changed.
    if (!m_hasPendingUpdate || m_flushing)
        return;
    m_flushing = true;
    QList<AudioSession> list = m_pendingSessions;
    // The pending state is emptied before the merge, so a list that arrives during it is recorded
    // as new instead of being wiped afterwards.
    m_hasPendingUpdate = false;
    m_pendingSessions.clear();
    doUpdateSessions(list);
    m_flushing = false;
    // updateSessions does not start the timer during a flush, so a list that came in meanwhile
    // needs this start.
    if (m_hasPendingUpdate)
        m_flushTimer->start();
}

// ------------------------------------------------------------------ selection

bool AudioSessionModel::isHasChecked(QString name, bool remove)
{
    // With remove false, tells whether a channel other than the current one has the name in its
    // saved list. With remove true, deletes the name from those other lists and returns false, so
    // the result has meaning only for the query. In the "Playback 1/2" popup, a name saved under
    // "Playback 3/4" gives true, and the removal then rewrites the 3/4 list.
    ConfigManager* config = ConfigManager::instance();
    for (const QString& channel : std::as_const(m_appChannels)) {
        if (channel == m_currentChannel || !config->hasChannel(channel))
            continue;
        QStringList list = config->channel(channel).processInfoList;
        if (list.isEmpty() || !list.contains(name, Qt::CaseSensitive))
            continue;
        if (!remove)
            return true;
        list.removeAll(name);
        config->setChannelProcessInfoList(channel, list);
    }
    return false;
}

// Without a channel there is no entry to write to, so the names stay in memory only.
void AudioSessionModel::saveSessionConfig()
{
    if (!m_currentChannel.isEmpty())
        ConfigManager::instance()->setChannelProcessInfoList(m_currentChannel, m_checkedNames);
}

// The process id is a separate argument because during a refresh the row may still hold the id of
// an earlier process. An accepted request stays pending until onProcessEndpointConfirmed clears
// it.
void AudioSessionModel::requestRouting(AudioSession& row, quint64 pid)
{
    // A request the mixer refused leaves the row not pending, so the failure
    // icon shows instead of a check that routes nothing.
    row.isPending = m_sessionManager
        && m_sessionManager->setProcessEndpoint(static_cast<unsigned long>(pid), m_currentChannel, false);
}

// Works out isCheck, routes where needed, and leaves isFailed up to date. variant tells which
// caller is asking, and so whether a request may be repeated and whether deviceName is rewritten;
// incoming is the fresh record during a refresh and null otherwise.
void AudioSessionModel::applySelectionRule(AudioSession& row, Selection variant, const AudioSession* incoming)
{
    const QString& name = row.sessionName;
    if (m_currentChannel.isEmpty()) {
        row.isCheck = m_checkedNames.contains(name, Qt::CaseSensitive);
    } else if (row.curDeviceName == m_currentChannel && !isHasChecked(name, false)) {
        // The application is already confirmed on this channel and no other channel claims it, so
        // it shows as checked even when it is not among the saved names.
        row.isCheck = true;
    } else if (m_checkedNames.contains(name, Qt::CaseSensitive)) {
        // This channel's saved choice wins: the name is taken out of the other lists, so it does
        // not stay saved under two channels.
        if (isHasChecked(name, false))
            isHasChecked(name, true);
        row.isCheck = true;
        // A row confirmed on this channel needs no request.
        if (row.curDeviceName != m_currentChannel) {
            switch (variant) {
            // The row is new to the model, so it is routed without looking at earlier requests.
            // This is how an application that was quit and started again gets its channel back.
            case Selection::Init:
            case Selection::Insert:
                // Without a manager there is nothing to route through.
                if (m_sessionManager)
                    requestRouting(row, row.sessionId);
                break;
            case Selection::Saved:
            case Selection::Refresh:
                // These two variants run over the same rows again and again. m_requestedNames
                // limits them to one request per name, until the user changes the check and
                // setData removes the name.
                if (m_sessionManager && !m_requestedNames.contains(name)) {
                    m_requestedNames.append(name);
                    // On refresh the row has not taken over the new id yet. If an application went
                    // from process 400 to 512, the request must carry 512.
                    requestRouting(row, incoming ? incoming->sessionId : row.sessionId);
                }
                break;
            }
        }
    } else {
        row.isCheck = false;
    }
    // A refresh leaves deviceName alone, so the target that setData stored, such as the default
    // device after unchecking, survives the next poll.
    if (variant != Selection::Refresh)
        row.deviceName = (row.isCheck && !m_currentChannel.isEmpty()) ? m_currentChannel : QString();
    applyFailedRule(row);
}

void AudioSessionModel::applyFailedRule(AudioSession& row) const
{
    // A row failed when it is checked, has no request under way, plays, and is confirmed somewhere
    // other than this channel. With channel "Playback 1/2", state 1 and no confirmed channel, a
    // checked row is failed once isPending is false, and not while it is true.
    row.isFailed = row.isCheck && !row.isPending && row.curDeviceName != m_currentChannel
        && row.audioSessionState == 1;
}

// Needed after a removal, which moves the later rows up and makes their stored indexes wrong. If
// two rows share a name, the later one is what both maps point to.
void AudioSessionModel::rebuildMaps()
{
    m_indexByName.clear();
    m_pidByName.clear();
    for (int i = 0; i < m_sessions.size(); ++i) {
        m_indexByName.insert(m_sessions.at(i).sessionName, i);
        m_pidByName.insert(m_sessions.at(i).sessionName, static_cast<qint64>(m_sessions.at(i).sessionId));
    }
}

void AudioSessionModel::InitSessionList(QList<AudioSession> list)
{
    // This only logs; the fill goes on, and an empty list gives an empty but initialised model.
    if (list.isEmpty() || !m_sessionManager)
        qDebug() << "initSessionList/m_sessionManager is NULL";
    beginResetModel();
    m_sessions = list;
    m_defaultOutputDevice = m_sessionManager ? m_sessionManager->getDefaultOutputDevice() : QString();
    m_indexByName.clear();
    m_pidByName.clear();
    for (int i = 0; i < m_sessions.size(); ++i) {
        // A reference, because the rule writes its result into the stored row.
        AudioSession& row = m_sessions[i];
        row.firstIconChannelName.clear();
        applySelectionRule(row, Selection::Init);
        m_indexByName.insert(row.sessionName, i);
        m_pidByName.insert(row.sessionName, static_cast<qint64>(row.sessionId));
    }
    qDebug() << "InitSessionList size: " << m_sessions.size() << " " << m_pidByName;
    endResetModel();
    emit countChanged();
    emit firstIconUrlChanged();
    saveSessionConfig();
    // From here on doUpdateSessions merges instead of resetting, and a channel change reapplies
    // the rule to the rows.
    m_initialized = true;
}

void AudioSessionModel::applySavedSelection()
{
    if (!m_initialized || m_sessions.isEmpty())
        return;
    for (AudioSession& row : m_sessions)
        applySelectionRule(row, Selection::Saved);
    // An empty role list tells views that any role may have changed. The early return above keeps
    // the last index from being -1.
    emit dataChanged(index(0), index(static_cast<int>(m_sessions.size()) - 1), {});
}

// Merges a fresh list by session name in three steps: remove rows that are gone, append new ones,
// then update the rest in place. Existing rows are not replaced, which preserves their check,
// pending and target state.
void AudioSessionModel::doUpdateSessions(QList<AudioSession> list)
{
    if (!m_initialized) {
        InitSessionList(list);
        return;
    }
    QHash<QString, AudioSession> incoming;
    // If a name occurs twice, the last record is the one used for the update.
    for (const AudioSession& s : std::as_const(list))
        incoming.insert(s.sessionName, s);

    bool countChangedFlag = false;
    QList<int> toRemove;
    // Collected from the end, so removing one row does not shift those still to be removed: rows 1
    // and 3 go as 3, then 1.
    for (int i = static_cast<int>(m_sessions.size()) - 1; i >= 0; --i) {
        if (!incoming.contains(m_sessions.at(i).sessionName))
            toRemove.append(i);
    }
    for (const int row : std::as_const(toRemove)) {
        beginRemoveRows(QModelIndex(), row, row);
        const QString name = m_sessions.at(row).sessionName;
        m_sessions.removeAt(row);
        m_indexByName.remove(name);
        m_pidByName.remove(name);
        endRemoveRows();
    }
    if (!toRemove.isEmpty()) {
        // Has to come before the search for new rows, which relies on m_pidByName.
        rebuildMaps();
        countChangedFlag = true;
    }

    QList<AudioSession> inserts;
    for (const AudioSession& s : std::as_const(list)) {
        if (!m_pidByName.contains(s.sessionName))
            inserts.append(s);
    }
    if (!inserts.isEmpty()) {
        const int first = static_cast<int>(m_sessions.size());
        // Views must be told the exact range before the rows exist. With three rows and two
        // additions, the range is 3 to 4.
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(inserts.size()) - 1);
        for (const AudioSession& s : std::as_const(inserts)) {
            AudioSession row = s;
            applySelectionRule(row, Selection::Insert);
            m_sessions.append(row);
            m_pidByName.insert(row.sessionName, static_cast<qint64>(row.sessionId));
            m_indexByName.insert(row.sessionName, static_cast<int>(m_sessions.size()) - 1);
        }
        endInsertRows();
        countChangedFlag = true;
    }

    static const QList<int> kRefreshRoles{sessionId,         sessionName, sessionAliasName, deviceName,
                                          deviceType,        audioSessionState, isCheck,    isFailed,
                                          isPending,         appIcon,     firstIconChannelName};
    for (int i = 0; i < m_sessions.size(); ++i) {
        AudioSession& row = m_sessions[i];
        const auto it = incoming.constFind(row.sessionName);
        if (it == incoming.constEnd())
            continue;
        const AudioSession& r = it.value();
        bool changed = false;
        if (row.curDeviceName != r.curDeviceName) {
            row.curDeviceName = r.curDeviceName;
            changed = true;
        }
        // A refresh can raise the pending mark but does not clear it.
        if (!row.isPending && r.isPending) {
            row.isPending = true;
            changed = true;
        }
        // deviceName is compared below but not copied further down: it is this model's own routing
        // target, and the incoming value must not overwrite it.
        if (row.sessionId != r.sessionId) {
            changed = true;
        } else if (row.sessionAliasName != r.sessionAliasName || row.deviceName != r.deviceName
                   || row.deviceType != r.deviceType || row.audioSessionState != r.audioSessionState
                   || row.appIcon != r.appIcon) {
            changed = true;
        }
        // Runs before the fields are copied, hence the fresh record as argument. It judged the
        // failure with the old audioSessionState, so applyFailedRule is repeated after the copy.
        applySelectionRule(row, Selection::Refresh, &r);
        if (changed) {
            row.sessionId = r.sessionId;
            row.sessionName = r.sessionName;
            row.sessionAliasName = r.sessionAliasName;
            row.deviceType = r.deviceType;
            row.audioSessionState = r.audioSessionState;
            row.appIcon = r.appIcon;
            applyFailedRule(row);
            emit dataChanged(index(i), index(i), kRefreshRoles);
            emit firstIconUrlChanged();
        }
        qDebug() << "curDeviceName:" << row.curDeviceName << "-deviceName:" << row.deviceName
                 << "-sessionAliasName:" << row.sessionAliasName << "-sessionId:" << row.sessionId
                 << "-state:" << row.audioSessionState;
    }
    qDebug().noquote() << QString(105, QLatin1Char('='));
    // Removing a row does not touch m_checkedNames, so an application that has quit stays saved
    // for this channel and is checked again when it returns.
    saveSessionConfig();
    emit firstIconUrlChanged();
    if (countChangedFlag) {
        emit countChanged();
        qDebug() << "SessionList size: " << m_sessions.size() << " " << m_pidByName;
    }
}

// ------------------------------------------------------------------ checking

bool AudioSessionModel::setData(const QModelIndex& idx, const QVariant& value, int role)
{
    const int row = idx.row();
    // Only the check can be edited; a value equal to the current one also returns false and has no
    // effect.
    if (!idx.isValid() || row < 0 || row >= m_sessions.size() || role != isCheck)
        return false;
    AudioSession& s = m_sessions[row];
    const bool check = value.toBool();
    if (check == s.isCheck)
        return false;
    // When this channel is the default output, there is nowhere else to send the application, so
    // unchecking is refused. The signal goes out although nothing changed, so that a checkbox
    // which has already flipped reads its value again.
    if (!check && m_defaultOutputDevice == m_currentChannel) {
        emit sendMessage(QStringLiteral("success"),
                         localized("Already using system default output device", "当前已使用系统默认输出设备"));
        emit dataChanged(idx, idx, {isCheck});
        return false;
    }
    s.isCheck = check;
    // A decision by the user lifts the limit of one automatic request for this name.
    m_requestedNames.removeAll(s.sessionName);
    const QString name = s.sessionName;
    if (check) {
        // The manager's signal makes the models of other channels uncheck the application.
        if (m_sessionManager && !m_currentChannel.isEmpty())
            m_sessionManager->updateSessionSelection(name, m_currentChannel);
        // The name leaves the other saved lists before it joins this one, keeping one channel per
        // application.
        if (!m_checkedNames.contains(name)) {
            if (isHasChecked(name, false))
                isHasChecked(name, true);
            m_checkedNames.append(name);
        }
        // This is the target that a later confirmation is compared with.
        s.deviceName = m_currentChannel;
        if (!m_currentChannel.isEmpty() && m_sessionManager)
            requestRouting(s, s.sessionId);
    } else {
        if (m_checkedNames.contains(name)) {
            m_checkedNames.removeAll(name);
            isHasChecked(name, true);
        }
        s.deviceName = m_defaultOutputDevice;
        if (m_sessionManager)
            m_sessionManager->setProcessToDefaultEndpoint(static_cast<unsigned long>(s.sessionId), s.deviceType, true);
    }
    // Comes after the routing call because the result depends on the isPending it set. An
    // unchecked row ends up not failed.
    applyFailedRule(s);
    saveSessionConfig();
    emit dataChanged(idx, idx, {isCheck, isFailed, isPending});
    emit firstIconUrlChanged();
    return true;
}

void AudioSessionModel::onSessionSelectionChanged(QString name, QString channelName)
{
    // The signal also reaches the model that caused it; the equal channel name makes that one
    // ignore its own choice.
    if (m_currentChannel.isEmpty() || m_currentChannel == channelName)
        return;
    const int row = findSessionIndex(name);
    if (row < 0)
        return;
    AudioSession& s = m_sessions[row];
    if (s.isCheck) {
        s.isCheck = false;
        applyFailedRule(s);
    }
    // Clearing the check alone would not last: with the name still in the list, the next run of
    // the selection rule would check the row again and take the application back.
    if (m_checkedNames.contains(name)) {
        m_checkedNames.removeAll(name);
        saveSessionConfig();
    }
    emit dataChanged(index(row), index(row), {isCheck, isFailed});
    emit firstIconUrlChanged();
}

int AudioSessionModel::findSessionIndex(QString name) const
{
    // Returns -1 for a name that has no row, which the callers test for.
    return m_indexByName.value(name, -1);
}

QString AudioSessionModel::getFirstIconUrl() const
{
    // The first checked row with an icon, in row order, supplies the popup's picture. The entries
    // reported for this channel are used only when no such row exists.
    for (const AudioSession& s : m_sessions) {
        if (s.isCheck && !s.appIcon.isEmpty())
            return s.appIcon;
    }
    for (const ActiveSessionIconEntry& e : m_iconEntries) {
        if (e.channelName == m_currentChannel && !e.iconUrl.isEmpty())
            return e.iconUrl;
    }
    return QString();
}

// ------------------------------------------------------------------ session service (inert here)

void AudioSessionModel::onUpdateSessionCurDevice(QString name, QString cur)
{
    if (name.isEmpty() || cur.isEmpty())
        return;
    const int row = findSessionIndex(name);
    if (row < 0)
        return;
    m_sessions[row].curDeviceName = cur;
    emit dataChanged(index(row), index(row), {curDeviceName});
}

void AudioSessionModel::onActiveSessionIconListUpdated(QList<AudioSessionProtocol::ActiveSessionIconInfo> sessions)
{
    QList<ActiveSessionIconEntry> entries;
    for (const auto& info : std::as_const(sessions))
        entries.append({info.channelName, info.iconUrl});
    // Compared position by position, so the same entries in another order count as a change, while
    // an identical report causes no signal.
    bool same = entries.size() == m_iconEntries.size();
    for (int i = 0; same && i < entries.size(); ++i)
        same = entries.at(i).channelName == m_iconEntries.at(i).channelName
            && entries.at(i).iconUrl == m_iconEntries.at(i).iconUrl;
    if (same)
        return;
    m_iconEntries = entries;
    emit firstIconUrlChanged();
}

void AudioSessionModel::onProcessEndpointConfirmed(qulonglong processId, QString name, QString targetDeviceName,
                                                   QString cur, bool success, bool toDefault, bool hrOk, bool isShow)
{
    Q_UNUSED(success)
    const int row = findSessionIndex(name);
    if (row < 0)
        return;
    AudioSession& s = m_sessions[row];
    // Drops an answer to an earlier request: with "Playback 3/4" as the row's target, a
    // confirmation for "Playback 1/2" must not end the pending state. A return to the default
    // device skips this test.
    if (!toDefault && !targetDeviceName.isEmpty() && !s.deviceName.isEmpty() && targetDeviceName != s.deviceName) {
        qDebug() << "[AudioSessionModel] Ignore stale confirmation. sessionName=" << name << "processId=" << processId
                 << "targetDeviceName=" << targetDeviceName << "currentExpectedDeviceName=" << s.deviceName;
        return;
    }
    s.curDeviceName = cur;
    s.isPending = false;
    // With the pending mark gone, a checked, playing row confirmed on another channel now shows as
    // failed.
    applyFailedRule(s);
    emit dataChanged(index(row), index(row), {curDeviceName, isPending, isFailed});
    emit firstIconUrlChanged();
    // The row is updated in either case; isShow decides only whether the user gets a message.
    if (!isShow)
        return;
    // A system error takes precedence. After that, a cancellation counts as failed if the
    // application is still on this channel and this channel is the default output.
    if (!hrOk)
        emit sendMessage(QStringLiteral("error"), localized("Setting failed", "设置失败"));
    else if (toDefault && m_currentChannel == s.curDeviceName && m_currentChannel == m_defaultOutputDevice)
        emit sendMessage(QStringLiteral("error"), localized("Canceled failed", "取消失败"));
    else if (toDefault)
        emit sendMessage(QStringLiteral("success"), localized("Canceled settings", "已取消设置"));
    else
        emit sendMessage(QStringLiteral("success"), localized("Set to take effect", "设置生效"));
}
