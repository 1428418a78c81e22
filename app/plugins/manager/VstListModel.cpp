/*
 * Shows the plug-ins that can be inserted into one channel, switches them on and off, and records
 * and plays back a preview of that channel. VstManage supplies the rows, and setCurrenDevice picks
 * the channel, sorts the rows by its saved order and switches on the plug-ins its configuration
 * lists. Later edits change only the rows at first: a timer compares the switched-on rows with
 * m_activeMap, hands a changed map to the inserts and saves it. Row numbers, vstIndex and
 * m_keyIndex must agree, so code that removes or reorders rows ends in renumber. The preview uses
 * one file per channel and two child timers that poll the recorder and the mixer.
 */
#include "VstListModel.h"

#include "ConfigManager.h"
#include "CoreMetaTypes.h"
#include "EngineChannelInserts.h"
#include "InsertOrder.h"
#include "MacAudioRecorder.h"
#include "PeakWindow.h"
#include "PreviewFile.h"
#include "TapMixer.h"
#include "VstManage.h"
#include "VstProtocol.h"
#include "VstStateFile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

// Leaves Services at its defaults, so the accessors below fall back to the shared objects wherever
// no other is given.
VstListModel::VstListModel(QObject* parent)
    : VstListModel(Services(), parent)
{
}

VstListModel::VstListModel(const Services& services, QObject* parent)
    : QAbstractListModel(parent)
    , m_services(services)
{
    registerCoreMetaTypes();
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(m_services.timings.refreshMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &VstListModel::onRefreshActiveVst);
}

VstListModel::~VstListModel() = default;

// This and the next three accessors prefer the object passed in through Services and else use the
// shared one. They look it up at each call, so constructing the model does not reach for the
// shared objects.
ConfigManager& VstListModel::config() const
{
    return m_services.config ? *m_services.config : *ConfigManager::instance();
}

ChannelInserts& VstListModel::inserts() const
{
    return m_services.inserts ? *m_services.inserts : EngineChannelInserts::shared();
}

TapMixer& VstListModel::mixer() const
{
    return m_services.mixer ? *m_services.mixer : TapMixer::shared();
}

MacAudioRecorder& VstListModel::recorder() const
{
    return m_services.recorder ? *m_services.recorder : MacAudioRecorder::shared();
}

QString VstListModel::keyOf(const VstInfo& info)
{
    return VstProtocol::plugbayPluginKey(info.vstFilePath, info.vstName);
}

// ------------------------------------------------------------------ model

int VstListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_VstList.size());
}

QVariant VstListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_VstList.size())
        return QVariant();
    const VstInfo& info = m_VstList.at(index.row());
    switch (role) {
    case vstId: return QVariant::fromValue<qint64>(info.vstId);
    case vstName: return info.vstName;
    case vstFilePath: return info.vstFilePath;
    case vstIndex: return info.vstIndex;
    case vstState: return info.vstState;
    case vstView: return info.vstView;
    default: return QVariant();
    }
}

QHash<int, QByteArray> VstListModel::roleNames() const
{
    return {{vstId, "vstId"},         {vstName, "vstName"},   {vstFilePath, "vstFilePath"},
            {vstIndex, "vstIndex"}, {vstState, "vstState"}, {vstView, "vstView"}};
}

QVariantMap VstListModel::get(int index) const
{
    if (index < 0 || index >= m_VstList.size())
        return {};
    const VstInfo& info = m_VstList.at(index);
    return {{QStringLiteral("vstId"), QVariant::fromValue<qint64>(info.vstId)},
            {QStringLiteral("vstName"), info.vstName},
            {QStringLiteral("vstFilePath"), info.vstFilePath},
            {QStringLiteral("vstIndex"), info.vstIndex},
            {QStringLiteral("vstState"), info.vstState},
            {QStringLiteral("vstView"), info.vstView}};
}

// Returns the first row with this path. Several plug-ins can share one file, so callers that know
// the name should use rowForPluginKey.
int VstListModel::rowForFilePath(const QString& path) const
{
    for (int row = 0; row < m_VstList.size(); ++row) {
        if (m_VstList.at(row).vstFilePath.compare(path, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

int VstListModel::rowForPluginKey(const QString& key) const
{
    const QString path = VstProtocol::plugbayPluginFilePath(key);
    const QString name = VstProtocol::plugbayPluginName(key);
    if (path.isEmpty())
        return -1;
    // A key that carries only a path still finds a row, the first one of that file.
    if (name.isEmpty())
        return rowForFilePath(path);
    for (int row = 0; row < m_VstList.size(); ++row) {
        const VstInfo& info = m_VstList.at(row);
        if (info.vstFilePath.compare(path, Qt::CaseInsensitive) == 0
            && info.vstName.compare(name, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

ChannelInput VstListModel::physicalChannelForChannelName(const QString& channelName)
{
    return ChannelInput::forChannelName(channelName);
}

QString VstListModel::sanitizeRecordingName(const QString& name)
{
    return PreviewFile::sanitizeRecordingName(name);
}

// ------------------------------------------------------------------ order

void VstListModel::renumber()
{
    // Brings m_keyIndex and each vstIndex back in line with the row positions. Rows that moved up
    // or down would otherwise be looked up under their old number and go into the chain at the
    // wrong place.
    m_keyIndex.clear();
    for (int row = 0; row < m_VstList.size(); ++row) {
        m_keyIndex.insert(keyOf(m_VstList.at(row)), row);
        m_VstList[row].vstIndex = row;
    }
}

void VstListModel::syncVstIndexMapToConfig()
{
    if (m_channelName.isEmpty())
        return;
    config().setVstIndexMapForChannel(m_channelName.trimmed(), InsertOrder::mapOf(m_VstList));
}

// Sorts the rows by the order saved for the channel and returns false, with the rows untouched,
// when there is nothing to apply. withResetSignals must be false when the caller has already begun
// a model reset, as initVstList has, because resets must not be nested.
bool VstListModel::applySavedVstIndexOrder(bool withResetSignals)
{
    if (!m_inited || m_channelName.isEmpty() || m_VstList.isEmpty())
        return false;
    const QHash<QString, int> saved = config().vstIndexMapForChannel(m_channelName);
    if (saved.isEmpty())
        return false;
    const QList<VstInfo> sorted = InsertOrder::sorted(m_VstList, saved);
    if (withResetSignals) {
        beginResetModel();
        m_VstList = sorted;
        renumber();
        endResetModel();
        emit countChanged();
    } else {
        m_VstList = sorted;
        renumber();
    }
    // Writes the result back, so plug-ins the saved map did not know get a stored position too.
    syncVstIndexMapToConfig();
    return true;
}

// ------------------------------------------------------------------ the manager's list

void VstListModel::connectVstManage(QObject* vstManager)
{
    if (!vstManager)
        return;
    auto* manager = qobject_cast<VstManage*>(vstManager);
    if (!manager)
        return;
    // Bound again (the popup may ask twice): one connection each.
    if (m_vstManage) {
        disconnect(m_vstManage, nullptr, this, nullptr);
        disconnect(this, &VstListModel::removeVst, m_vstManage, nullptr);
    }
    m_vstManage = manager;
    // The manager may have its list already, in which case no signal would bring it; it is taken
    // here and later changes come through the connections.
    const QList<VstInfo> list = manager->getInitVstList();
    if (!list.isEmpty())
        initVstList(list);
    connect(manager, &VstManage::vstListInited, this, &VstListModel::initVstList);
    connect(manager, &VstManage::vstListUpdated, this, &VstListModel::addData);
    connect(manager, &VstManage::removeVst, this, &VstListModel::onRemoveVst);
    // Binds the current channel again once the pool is ready, which rebuilds the switched-on rows
    // and applies the chain a second time.
    connect(manager, &VstManage::hostPoolReady, this, [this] {
        if (m_vstManage && !m_channelName.isEmpty())
            setCurrenDevice(m_channelName, m_deviceName);
    });
    connect(this, &VstListModel::removeVst, manager, &VstManage::onRemoveVst);
}

void VstListModel::initVstList(const QList<VstInfo>& list)
{
    if (list.isEmpty())
        qDebug() << "[ToneBench:VstListModel] initVstList is NULL";
    // Only the first list resets the model. Later ones are merged, so switched-on plug-ins and an
    // open editor keep their state.
    if (m_inited) {
        updateVstListIncremental(list);
        syncVstIndexMapToConfig();
        return;
    }
    beginResetModel();
    m_VstList = list;
    renumber();
    // Has to be set before the call below, which does nothing while m_inited is false.
    m_inited = true;
    if (!m_channelName.isEmpty())
        applySavedVstIndexOrder(false);
    qDebug() << "[ToneBench:VstListModel] m_VstList is " << m_VstList.size();
    endResetModel();
    emit countChanged();
    syncVstIndexMapToConfig();
    // Comes after endResetModel because it emits dataChanged for single rows, which views may not
    // receive in the middle of a reset.
    if (!m_channelName.isEmpty())
        loadActiveVstList();
}

// Works in three passes: rows the new list lacks are removed, rows in both are updated in place,
// and what is left over is appended.
void VstListModel::updateVstListIncremental(const QList<VstInfo>& list)
{
    // Kept in the incoming order: new plug-ins are appended in the order the
    // manager lists them, never in the hash's.
    QHash<QString, VstInfo> incoming;
    QStringList incomingOrder;
    for (const VstInfo& record : list) {
        const QString key = keyOf(record);
        if (key.isEmpty())
            continue;
        // With a key that comes twice, the first occurrence sets the position and the last one
        // supplies the record.
        if (!incoming.contains(key))
            incomingOrder << key;
        incoming.insert(key, record);
    }

    bool removed = false;
    // Goes from the last row to the first, so a removal does not shift rows still to be visited.
    for (int row = int(m_VstList.size()) - 1; row >= 0; --row) {
        const QString key = keyOf(m_VstList.at(row));
        if (key.isEmpty() || incoming.contains(key))
            continue;
        if (m_VstList.at(row).vstView)
            inserts().closeEditor();
        beginRemoveRows(QModelIndex(), row, row);
        m_VstList.removeAt(row);
        endRemoveRows();
        removed = true;
    }

    for (int row = 0; row < m_VstList.size(); ++row) {
        VstInfo& current = m_VstList[row];
        const QString key = keyOf(current);
        if (key.isEmpty() || !incoming.contains(key))
            continue;
        // take removes the record from the hash, so after this loop the hash holds just the
        // plug-ins that have no row yet.
        VstInfo next = incoming.take(key);
        next.vstIndex = row;
        // An incoming -1 wins over the row's state. Otherwise a row that is switched on (1) stays
        // on, although the manager sends 0 for it.
        if (next.vstState != -1)
            next.vstState = current.vstState;
        next.vstView = current.vstView;
        if (current.vstId == next.vstId && current.vstName == next.vstName && current.vstState == next.vstState) {
            current.vstIndex = row;
        } else {
            current = next;
            const QModelIndex at = index(row);
            emit dataChanged(at, at, {});
        }
    }

    if (!incoming.isEmpty()) {
        QList<VstInfo> added;
        // Keys already taken by existing rows are not found any more and are skipped.
        for (const QString& key : std::as_const(incomingOrder)) {
            const auto it = incoming.constFind(key);
            if (it != incoming.constEnd())
                added << it.value();
        }
        const int first = int(m_VstList.size());
        // The last row is inclusive: with 5 rows and 2 new ones the range is 5 to 6.
        beginInsertRows(QModelIndex(), first, first + int(added.size()) - 1);
        m_VstList << added;
        endInsertRows();
        emit countChanged();
    }
    if (removed)
        emit countChanged();
    // Needed after both removals and additions: the former shift rows, and the latter are not in
    // m_keyIndex yet.
    renumber();
}

void VstListModel::addData(const VstInfo& VstList)
{
    const QString key = keyOf(VstList);
    // A plug-in already listed is left as it is, so a repeated announcement neither adds a second
    // row nor resets its state.
    if (key.isEmpty() || m_keyIndex.contains(key))
        return;
    VstInfo record = VstList;
    const int row = int(m_VstList.size());
    beginInsertRows(QModelIndex(), row, row);
    record.vstIndex = row;
    m_VstList.append(record);
    // Appending moves no other row, so one new index entry is enough and renumber is not needed.
    m_keyIndex.insert(key, row);
    endInsertRows();
    emit countChanged();
    syncVstIndexMapToConfig();
}

void VstListModel::onRemoveVst(const QString& path, const QString& vstName)
{
    const QString p = QDir::fromNativeSeparators(path.trimmed());
    if (p.isEmpty())
        return;
    const QString n = vstName.trimmed();
    int row = -1;
    // Without a name the first plug-in of the file is removed. With one, the exact key is tried in
    // m_keyIndex and then the rows are compared ignoring case.
    if (n.isEmpty()) {
        row = rowForFilePath(p);
    } else {
        row = m_keyIndex.value(VstProtocol::plugbayPluginKey(p, n), -1);
        for (int i = 0; i < m_VstList.size() && row < 0; ++i) {
            const VstInfo& info = m_VstList.at(i);
            if (info.vstFilePath.compare(p, Qt::CaseInsensitive) == 0
                && info.vstName.compare(n, Qt::CaseInsensitive) == 0)
                row = i;
        }
    }
    if (row >= 0 && row < m_VstList.size())
        remove(row);
    else
        qDebug() << "[ToneBench:VstListModel] removeVst is no exist-- " << p;
}

// ------------------------------------------------------------------ channel

void VstListModel::setCurrenDevice(const QString& name, const QString& deviceType)
{
    // An empty name unbinds the model: rows and chain stay as they are, and methods that need a
    // channel return early.
    if (name.isEmpty()) {
        m_channelName.clear();
        m_deviceName.clear();
        return;
    }
    m_channelName = name;
    m_deviceName = deviceType;
    if (!m_vstManage)
        qWarning() << "[ToneBench:VstListModel] setCurrenDevice: m_vstManage is null, skip host proxy binding.";
    // The order is applied before the active plug-ins are loaded, because the map built there
    // takes each plug-in's vstIndex as its place in the chain.
    if (m_inited)
        applySavedVstIndexOrder(true);
    loadActiveVstList();
    updateHasRecording();
}

// Rebuilds the switched-on rows from the configuration in two steps: each state other than -1 and
// 0 goes back to 0, then the plug-ins listed for the channel are set to 1. Without the first step,
// plug-ins of the channel shown before would stay on.
void VstListModel::loadActiveVstList()
{
    int cleared = 0;
    for (int row = 0; row < m_VstList.size(); ++row) {
        int& state = m_VstList[row].vstState;
        if (state == -1 || state == 0)
            continue;
        state = 0;
        ++cleared;
        const QModelIndex at = index(row);
        emit dataChanged(at, at, {vstState});
    }
    qDebug() << "[VstListModel] loadActiveVstList: channel=" << m_channelName
             << "vstListSize=" << m_VstList.size() << "cleared=" << cleared;

    QHash<QString, int> active;
    if (config().hasChannel(m_channelName)) {
        const QStringList keys = config().channel(m_channelName).vstPlugsList;
        qDebug() << "[VstListModel] loadActiveVstList: hasChannel=true, vstPlugsList size=" << keys.size();
        for (const QString& key : keys) {
            const int row = rowForPluginKey(key);
            // A stored plug-in that has no row or is marked failed is passed over and so stays out
            // of the chain.
            if (row < 0 || m_VstList.at(row).vstState == -1)
                continue;
            VstInfo& info = m_VstList[row];
            info.vstState = 1;
            // The place in the chain comes from the row, not from the stored list: keys stored as
            // B, A with A in row 0 and B in row 2 give A 0 and B 2.
            active.insert(keyOf(info), info.vstIndex);
            const QModelIndex at = index(row);
            emit dataChanged(at, at, {vstState});
            startRefreshTimer();
        }
    } else {
        qDebug() << "[VstListModel] loadActiveVstList: hasChannel=false for" << m_channelName;
    }

    m_activeMap = active;
    const bool nowActive = !m_activeMap.isEmpty();
    if (nowActive != m_isActive) {
        m_isActive = nowActive;
        emit isActiveChanged();
    }
    if (m_activeMap.isEmpty())
        m_refreshTimer->stop();
    if (!m_channelName.isEmpty()) {
        // An empty map is handed over too, so the inserts also learn that this channel has nothing
        // switched on.
        inserts().applyChain(m_channelName, m_activeMap);
        if (!m_activeMap.isEmpty())
            startRefreshTimer();
    }
}

void VstListModel::startRefreshTimer()
{
    // start on a running QTimer begins its interval anew, so without this test repeated switching
    // could keep putting off the tick.
    if (!m_refreshTimer->isActive())
        m_refreshTimer->start();
}

QHash<QString, int> VstListModel::buildActiveVstListFromModel() const
{
    QHash<QString, int> map;
    for (const VstInfo& info : m_VstList) {
        if (info.vstState == 1)
            map.insert(keyOf(info), info.vstIndex);
    }
    return map;
}

void VstListModel::onRefreshActiveVst()
{
    // Compares what the rows say with what was last applied. Positions are part of the map, so a
    // move counts as a change as well: A 0, B 1 differs from B 0, A 1.
    const QHash<QString, int> map = buildActiveVstListFromModel();
    if (map != m_activeMap) {
        m_activeMap = map;
        if (!m_channelName.isEmpty())
            inserts().applyChain(m_channelName, m_activeMap);
        saveActiveVstList();
    }
    // With nothing switched on there is nothing to watch; setData starts the timer again when a
    // plug-in is switched on.
    if (m_activeMap.isEmpty())
        m_refreshTimer->stop();
    const bool nowActive = !m_activeMap.isEmpty();
    if (nowActive != m_isActive) {
        m_isActive = nowActive;
        emit isActiveChanged();
        saveActiveVstList();
    }
}

void VstListModel::saveActiveVstList()
{
    saveActiveVstList(m_activeMap);
}

void VstListModel::saveActiveVstList(const QHash<QString, int>& map)
{
    if (config().hasChannel(m_channelName)) {
        // A hash gives its keys in no useful order. The order of the plug-ins is kept apart from
        // this, in the index map that syncVstIndexMapToConfig writes.
        QStringList keys = map.keys();
        keys.removeDuplicates();
        config().setChannelVstPlugsList(m_channelName, keys);
    }
    saveVstStateToFile();
}

void VstListModel::saveVstStateToFile()
{
    if (m_deviceName.isEmpty() || m_channelName.isEmpty())
        return;
    const QString path = config().vstStateConfigPath(m_deviceName);
    if (path.isEmpty())
        return;
    QStringList keys;
    // Reads the rows rather than m_activeMap, so the keys are written in row order and include a
    // switch the timer has not picked up yet.
    for (const VstInfo& info : std::as_const(m_VstList)) {
        if (info.vstState == 1)
            keys << keyOf(info);
    }
    if (VstStateFile::writeChannel(path, m_channelName, keys))
        qDebug() << "[VstListModel] saveVstStateToFile: channel=" << m_channelName << "activePlugins=" << keys.size();
}

// ------------------------------------------------------------------ switching and editors

bool VstListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_VstList.size())
        return false;
    const int row = index.row();
    bool changed = false;
    switch (role) {
    case vstIndex: {
        const int v = value.toInt();
        if (v != m_VstList.at(row).vstIndex) {
            m_VstList[row].vstIndex = v;
            changed = true;
        }
        break;
    }
    case vstState: {
        const int v = value.toInt();
        // A plug-in that failed to load or crashed never joins a chain; only
        // the manager clears its mark.
        if (m_VstList.at(row).vstState == -1)
            return false;
        if (v != m_VstList.at(row).vstState) {
            // Only the row changes here. The chain is applied at the next tick of the refresh
            // timer, so several switches within one interval become one change of the chain.
            m_VstList[row].vstState = v;
            if (v == 1)
                startRefreshTimer();
            changed = true;
        }
        break;
    }
    case vstView: {
        const bool b = value.toBool();
        if (b != m_VstList.at(row).vstView) {
            // One editor can be shown at a time, so the flags of the other rows are cleared before
            // this one is set.
            if (b)
                clearOtherEditorFlags(row);
            m_VstList[row].vstView = b;
            changed = true;
            if (b)
                openEditorOf(row);
            else
                inserts().closeEditor();
        } else if (b) {
            // Asking again for an editor that is marked open opens it once more. changed stays
            // false, so the call returns false without saving or signalling.
            clearOtherEditorFlags(row);
            openEditorOf(row);
        }
        break;
    }
    default:
        break;
    }
    if (!changed)
        return false;
    const VstInfo& info = m_VstList.at(row);
    config().setVst(keyOf(info), info);
    // Saves the map built from the rows, because m_activeMap does not follow until the next tick.
    saveActiveVstList(buildActiveVstListFromModel());
    emit dataChanged(index, index, {role});
    return true;
}

void VstListModel::clearOtherEditorFlags(int row)
{
    for (int other = 0; other < m_VstList.size(); ++other) {
        if (other == row || !m_VstList.at(other).vstView)
            continue;
        // Clears and stores the flag only; opening or closing the window is left to setData.
        m_VstList[other].vstView = false;
        config().setVst(keyOf(m_VstList.at(other)), m_VstList.at(other));
        const QModelIndex at = index(other);
        emit dataChanged(at, at, {vstView});
    }
}

void VstListModel::openEditorOf(int row)
{
    const VstInfo& info = m_VstList.at(row);
    const QString key = keyOf(info);
    qDebug() << "[VstListModel] openEditor(mac) key:" << key << "name:" << info.vstName;
    inserts().openEditor(key, info.vstName, physicalChannelForChannelName(m_channelName).input);
}

// Opens the row's editor and does not close it: the flag is set to true in either case. setData
// returns false when the flag was set already, so the answer then comes from the flag itself.
bool VstListModel::toggleVstView(int row)
{
    if (row < 0 || row >= m_VstList.size())
        return false;
    qDebug() << "[ToneBench:VstListModel] toggleVstView row=" << row << " currentlyOpen=" << m_VstList.at(row).vstView;
    if (setData(index(row), true, vstView))
        return true;
    return row < m_VstList.size() && m_VstList.at(row).vstView;
}

// ------------------------------------------------------------------ removing and moving

void VstListModel::remove(int index)
{
    if (index < 0 || index >= m_VstList.size())
        return;
    // A copy, not a reference: path and name are still needed for the signal after the row is
    // gone.
    const VstInfo info = m_VstList.at(index);
    if (info.vstView)
        inserts().closeEditor();
    beginRemoveRows(QModelIndex(), index, index);
    config().removeVst(keyOf(info));
    m_VstList.removeAt(index);
    endRemoveRows();
    renumber();
    emit countChanged();
    // The manager answers synchronously, removing the plug-in from every
    // channel and sending its list again: this model is consistent by now.
    emit removeVst(info.vstFilePath, info.vstName);
    // Applies the chain without waiting for the timer, so a removed plug-in that was switched on
    // leaves it at once.
    onRefreshActiveVst();
    syncVstIndexMapToConfig();
}

void VstListModel::move(int sourceIndex, int destinationIndex)
{
    const int n = int(m_VstList.size());
    if (sourceIndex < 0 || sourceIndex >= n || destinationIndex < 0 || destinationIndex >= n
        || sourceIndex == destinationIndex)
        return;
    // beginMoveRows wants the row to insert before, counted while the source is still in place,
    // whereas QList::move takes the final position. Moving row 1 to 3 therefore passes 4, and
    // moving row 3 to 1 passes 1.
    const int destinationChild = destinationIndex > sourceIndex ? destinationIndex + 1 : destinationIndex;
    beginMoveRows(QModelIndex(), sourceIndex, sourceIndex, QModelIndex(), destinationChild);
    m_VstList.move(sourceIndex, destinationIndex);
    renumber();
    endMoveRows();
    // Only the order is saved here. If plug-ins are switched on, the refresh timer sees their new
    // positions and applies the chain.
    syncVstIndexMapToConfig();
}

// ------------------------------------------------------------------ preview: properties

void VstListModel::setRecordDurationFromMain(int duration)
{
    // Like most setters below it signals real changes only, which spares the bindings a run on
    // each timer tick that brings nothing new.
    if (duration == m_recordDuration)
        return;
    m_recordDuration = duration;
    emit recordDurationChanged();
}

void VstListModel::setWaveformDataFromMain(const QList<qreal>& waveformData)
{
    if (waveformData == m_waveformData)
        return;
    m_waveformData = waveformData;
    emit waveformDataChanged();
}

void VstListModel::setIsRecording(bool value)
{
    if (value == m_isRecording)
        return;
    m_isRecording = value;
    emit isRecordingChanged();
}

void VstListModel::setIsPlaying(bool value)
{
    if (value == m_isPlaying)
        return;
    m_isPlaying = value;
    emit isPlayingChanged();
}

void VstListModel::setHasRecording(bool value)
{
    if (value == m_hasRecording)
        return;
    m_hasRecording = value;
    emit hasRecordingChanged();
}

void VstListModel::setPlayDuration(int ms)
{
    m_playDuration = ms;
    emit playDurationChanged();
}

void VstListModel::setPlayProgress(double value, bool always)
{
    // With always set the signal goes out even for an equal value. Start and stop use this to
    // announce 0.0, while ticks signal only progress that moved.
    if (!always && value == m_playProgress)
        return;
    m_playProgress = value;
    emit playProgressChanged();
}

void VstListModel::clearWaveform()
{
    m_waveformData.clear();
    emit waveformDataChanged();
}

void VstListModel::pushPeak(qreal peak)
{
    setWaveformDataFromMain(PeakWindow::pushed(m_waveformData, peak));
}

// Finds a timer by its object name among the direct children or creates it, owned by the model.
// The interval is set at creation only, and the caller makes the connection, once, when it finds
// no timer yet.
QTimer* VstListModel::childTimer(const char* name, int intervalMs)
{
    const QString objectName = QString::fromLatin1(name);
    auto* timer = findChild<QTimer*>(objectName, Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(this);
        timer->setObjectName(objectName);
        timer->setInterval(intervalMs);
    }
    return timer;
}

namespace {

// frames * 1000 / rate with the rate truncated to an integer, 48000 when it
// is not above 0.
int durationMs(quint64 frames, double rate)
{
    const qint64 r = rate > 0 ? qint64(rate) : 48000;
    // The product is 64-bit: 5000000 frames times 1000 would not fit into 32 bits. At 48000, 96000
    // frames give 2000 ms. The second test covers a rate such as 0.5, which truncates to 0 and
    // would divide by zero.
    return int(frames * 1000 / quint64(r > 0 ? r : 48000));
}

} // namespace

// ------------------------------------------------------------------ preview: recording

void VstListModel::startRecording()
{
    clearWaveform();
    if (m_channelName.isEmpty()) {
        qWarning() << "[VstListModel] startRecording(mac): channelName empty, skip";
        return;
    }
    const ChannelInput in = physicalChannelForChannelName(m_channelName);
    if (recorder().isRecording(in.input))
        return;
    // The input's preview is stopped before a new take replaces the file it plays from.
    if (mixer().recPlayIsPlaying(in.input))
        stopPlayback();
    QDir().mkpath(PreviewFile::folder());
    const QString path = PreviewFile::pathFor(m_channelName);
    const bool ok = recorder().startRecording(in.input, in.stereo, path.toStdString(), mixer().sampleRate());
    qWarning() << "[VstListModel] startRecording(mac) channel:" << m_channelName << "physCh:" << in.input
               << "stereo:" << in.stereo << "path:" << path << "ok:" << ok;
    if (!ok)
        return;
    // The earlier take no longer counts once its file is being written anew; stopRecording checks
    // the file again.
    setHasRecording(false);
    setIsRecording(true);
    m_recordDuration = 0;
    emit recordDurationChanged();
    QTimer* timer = findChild<QTimer*>(QStringLiteral("macRecordTimer"), Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = childTimer("macRecordTimer", m_services.timings.recordTickMs);
        const int input = in.input;
        connect(timer, &QTimer::timeout, this, [this, input] { recordTick(input); });
    }
    timer->start();
}

void VstListModel::recordTick(int input)
{
    setRecordDurationFromMain(recorder().recordDurationMs(input));
    // At the longest allowed duration the take is ended the normal way, and this tick adds no
    // further peak.
    if (m_isRecording && m_recordDuration >= m_services.timings.maxRecordMs) {
        stopRecording();
        return;
    }
    pushPeak(recorder().takePeak(input));
    if (m_isRecording && !recorder().isRecording(input)) {
        setIsRecording(false);
        if (auto* timer = findChild<QTimer*>(QStringLiteral("macRecordTimer"), Qt::FindDirectChildrenOnly))
            timer->stop();
    }
}

void VstListModel::stopRecording()
{
    const int input = physicalChannelForChannelName(m_channelName).input;
    // Read once more before stopping, since the value from the last tick can be one interval old.
    setRecordDurationFromMain(recorder().recordDurationMs(input));
    recorder().stopRecording(input);
    if (auto* timer = findChild<QTimer*>(QStringLiteral("macRecordTimer"), Qt::FindDirectChildrenOnly))
        timer->stop();
    setIsRecording(false);
    // Must follow the recorder's stop, because it judges the take by the size and header of the
    // finished file.
    updateHasRecording();
    qWarning() << "[VstListModel] stopRecording(mac) channel:" << m_channelName << "duration(ms):" << m_recordDuration;
}

void VstListModel::updateHasRecording()
{
    if (m_channelName.isEmpty()) {
        setHasRecording(false);
        return;
    }
    const QString path = PreviewFile::pathFor(m_channelName);
    const QFileInfo file(path);
    const bool has = file.exists() && file.size() > 0;
    // The durations come from the file's header, so a take from an earlier run shows its length
    // without being played. Without a usable file they keep their last values.
    if (has) {
        double rate = 48000.0;
        const unsigned frames = MacAudioRecorder::wavHeaderInfo(path.toStdString(), &rate);
        const int ms = durationMs(frames, rate);
        qWarning() << "[VstListModel] load recording duration from file (header):" << path << "frames:" << frames
                   << "sr:" << rate << "durMs:" << ms;
        setRecordDurationFromMain(ms);
        if (ms != m_playDuration) {
            m_playDuration = ms;
            emit playDurationChanged();
        }
    }
    setHasRecording(has);
}

// ------------------------------------------------------------------ preview: play-back

void VstListModel::startPlayback()
{
    clearWaveform();
    if (m_channelName.isEmpty())
        return;
    const int input = physicalChannelForChannelName(m_channelName).input;
    if (recorder().isRecording(input))
        return;
    const QString path = PreviewFile::pathFor(m_channelName);
    double rate = 48000.0;
    const unsigned total = MacAudioRecorder::wavHeaderInfo(path.toStdString(), &rate);
    if (total == 0) {
        qWarning() << "[VstListModel] startPlayback(mac): header decode failed or empty:" << path;
        return;
    }
    m_stream.begin(mixer(), path, input, total, rate);
    // The first chunk is loaded before the mixer starts, so there are samples to play from the
    // beginning. If that fails, the input is stopped and the stream reset, and no playing state is
    // ever shown.
    if (!m_stream.appendNextChunk()) {
        qWarning() << "[VstListModel] startPlayback(mac): failed to preload first chunk:" << path;
        mixer().recPlayStop(input);
        resetStreamPlayState();
        return;
    }
    mixer().recPlayStart(input, false, true);
    setIsPlaying(true);
    // The length comes from the header's frame total, as only the first chunk has been loaded by
    // now.
    setPlayDuration(durationMs(total, rate));
    setPlayProgress(0.0, true);
    qWarning() << "[VstListModel] startPlayback(mac) channel:" << m_channelName << "physCh:" << input
               << "totalFrames:" << total << "dur(ms):" << m_playDuration;
    QTimer* timer = findChild<QTimer*>(QStringLiteral("macPlayTimer"), Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = childTimer("macPlayTimer", m_services.timings.playTickMs);
        // playTick asks m_stream for the input instead of capturing one, so this single connection
        // serves whichever channel plays.
        connect(timer, &QTimer::timeout, this, &VstListModel::playTick);
    }
    timer->start();
}

void VstListModel::playTick()
{
    const int input = m_stream.input();
    // No stream is set up, so there is nothing to poll and the timer ends itself.
    if (input < 0) {
        if (auto* timer = findChild<QTimer*>(QStringLiteral("macPlayTimer"), Qt::FindDirectChildrenOnly))
            timer->stop();
        return;
    }
    const double progress = mixer().recPlayProgress(input);
    setPlayProgress(progress, false);
    pushPeak(mixer().recPlayTakePeak(input));
    // The rest of the file is fed in piece by piece as the progress calls for it, so a long take
    // is never loaded in one go at the start.
    if (m_stream.wantsMore(progress))
        m_stream.appendNextChunk();
    // The mixer reached the end by itself: the model goes back to its idle state just as after
    // stopPlayback, without stopping the mixer again.
    if (m_isPlaying && !mixer().recPlayIsPlaying(input)) {
        setIsPlaying(false);
        setPlayProgress(0.0, false);
        if (auto* timer = findChild<QTimer*>(QStringLiteral("macPlayTimer"), Qt::FindDirectChildrenOnly))
            timer->stop();
        resetStreamPlayState();
    }
}

void VstListModel::stopPlayback()
{
    const int input = physicalChannelForChannelName(m_channelName).input;
    mixer().recPlayStop(input);
    if (auto* timer = findChild<QTimer*>(QStringLiteral("macPlayTimer"), Qt::FindDirectChildrenOnly))
        timer->stop();
    setIsPlaying(false);
    setPlayProgress(0.0, true);
    resetStreamPlayState();
}

// Each way out of a play-back comes through here: the end of the file, a stop and a failed first
// chunk.
void VstListModel::resetStreamPlayState()
{
    m_stream.reset();
}
