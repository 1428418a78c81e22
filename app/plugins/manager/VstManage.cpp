/*
 * Keeps the list of plug-ins the user has picked, with a key-to-position map beside it, and
 * announces changes by signals. A full rebuild copies the configuration, the catalogue and the
 * crash marker on the main thread, builds the list on a detached thread and returns it through a
 * queued call. Ticking, adding by file and removing change the list directly, without a rebuild.
 * m_vstList and m_keyIndex must always change together, since lookups trust the positions in the
 * map. Each rebuild and each full hand-over takes a generation number, and a list older than the
 * one in place is dropped.
 */
#include "VstManage.h"

#include "ConfigFolder.h"
#include "ConfigManager.h"
#include "CoreMetaTypes.h"
#include "PlugbayCrashFiles.h"
#include "PlugbayProxy.h"
#include "VstCatalogListModel.h"
#include "VstProtocol.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <mutex>
#include <thread>

namespace {

QString keyOf(const VstInfo& info)
{
    return VstProtocol::plugbayPluginKey(info.vstFilePath, info.vstName);
}

bool pathExistsOnDisk(const QString& path)
{
    return QFileInfo::exists(path);
}

} // namespace

// A rebuild's thread is not waited for (an existence check on a hung disk may
// never return), so it never holds the manager itself, only this, which
// forgets the manager as the manager goes.
struct VstManage::RebuildHandOff
{
    // Held by a rebuild thread from its check of manager until its call is posted, and by the
    // destructor while it clears manager, so the object cannot go away between the two.
    std::mutex mutex;
    VstManage* manager = nullptr;
};

// A null config means the process-wide one. The configuration's initVstList signal starts a
// rebuild, so loading another configuration replaces the list without a call from outside.
VstManage::VstManage(QObject* parent, ConfigManager* config)
    : QObject(parent)
    , m_config(config ? config : ConfigManager::instance())
    , m_pathExists(pathExistsOnDisk)
    , m_handOff(std::make_shared<RebuildHandOff>())
{
    // Set before the connection below can start a rebuild: a thread that finds null here drops its
    // result.
    m_handOff->manager = this;
    registerCoreMetaTypes();
    connect(m_config, &ConfigManager::initVstList, this, &VstManage::initVstContainer);
}

VstManage::~VstManage()
{
    // Lets a build in progress give up early. The flag alone is not enough, because a thread may
    // have tested it a moment ago; the lock below closes that gap.
    m_cancelRebuild->store(true);
    // A rebuild posts only while it holds the mutex: none can post from here
    // on, and what one posted before is discarded with the object.
    std::lock_guard<std::mutex> lock(m_handOff->mutex);
    m_handOff->manager = nullptr;
}

// ------------------------------------------------------------------ rebuilds

void VstManage::startDeferredInitialization()
{
    qDebug() << "[ToneBench:VstManage] macOS: skipping PlugbayProcess pool (in-process VST)";
    emit hostPoolReady();
    // A zero timer runs the rebuild from the event loop, after this method has returned and the
    // slots connected directly to hostPoolReady have run.
    QTimer::singleShot(0, this, &VstManage::initVstContainer);
}

// Gathers all input here on the main thread, then leaves the building to a thread. The list itself
// stays unchanged until applyRebuiltSnapshot accepts the result, so callers must not expect it to
// be ready on return.
void VstManage::initVstContainer()
{
    const QList<VstInfo> records = m_config->getVstList();
    // The plug-in manager window saves its catalogue only when it hides: while
    // it holds one, its check marks are the user's choice, and a rebuild
    // started meanwhile (a device's configuration loaded) must not undo a
    // fresh tick by reading the older file.
    const QVariantList catalog = m_catalogModel
        ? m_catalogModel->exportCheckedPlugins()
        : m_config->loadPluginManagerConfig().value(QStringLiteral("catalogPlugins")).toList();
    const QString crashKey = PlugbayCrashFiles(ConfigFolder::root()).readAndClearMarker();
    // Numbers are handed out on the main thread, so a higher number always means a later request,
    // whichever thread finishes first.
    const quint64 generation = ++m_lastGeneration;
    const VstListBuilder::PathExists exists = m_pathExists;
    // The rebuild still running, if any, is outdated now.
    m_cancelRebuild->store(true);
    // A new flag, not the old one set back to false: the outdated thread shares the old flag and
    // must go on seeing true.
    m_cancelRebuild = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelRebuild;
    const std::shared_ptr<RebuildHandOff> handOff = m_handOff;

    // The existence checks of every favourite may take long on a slow disk,
    // or never end on a hung one: off the main thread, on copies only, on a
    // thread of its own that no later rebuild has to wait for.
    std::thread([records, catalog, crashKey, generation, exists, cancelled, handOff] {
        // Only ticked entries go into the list; the rest of the catalogue is left out before any
        // file is checked.
        QVariantList favourites;
        for (const QVariant& element : catalog) {
            if (element.toMap().value(QStringLiteral("isFavorite")).toBool())
                favourites << element;
        }
        const QList<VstInfo> list =
            VstListBuilder::build(favourites, VstListBuilder::byKey(records), crashKey, exists, cancelled.get());
        // Taken after the build, not before it, so the destructor waits at most for the posting of
        // a call and never for a disk check.
        std::lock_guard<std::mutex> lock(handOff->mutex);
        VstManage* manager = handOff->manager;
        if (!manager || cancelled->load())
            return;
        // The manager is the call's context object: Qt drops the call with it.
        QMetaObject::invokeMethod(
            manager, [manager, generation, list] { manager->applyRebuiltSnapshot(generation, list); },
            Qt::QueuedConnection);
    }).detach();
}

// Returns false and changes nothing if a newer list is already in place. If rebuild 2 was applied
// first, rebuild 1 arrives with 1 <= 2 and is dropped. This also catches a call that was queued
// before its rebuild was cancelled.
bool VstManage::applyRebuiltSnapshot(quint64 generation, const QList<VstInfo>& list)
{
    if (generation <= m_appliedGeneration) {
        qDebug() << "[ToneBench:VstManage] dropping an outdated plug-in list, generation" << generation;
        return false;
    }
    m_appliedGeneration = generation;
    applyVstListSnapshot(list);
    // A device's configuration brings the plug-in records saved with the
    // catalogue; one ticked in the window since then is not among them.
    for (const VstInfo& record : std::as_const(m_vstList)) {
        // Only missing records are written, so what the configuration already holds for a plug-in
        // is kept.
        if (!m_config->hasVst(keyOf(record)))
            m_config->setVst(keyOf(record), record);
    }
    return true;
}

// Replaces the whole list and its key map, then sends the result in one signal. The position in
// the given list decides the order: a record that arrives with vstIndex 7 as the third element
// gets 2.
void VstManage::applyVstListSnapshot(const QList<VstInfo>& list)
{
    m_vstList.clear();
    m_keyIndex.clear();
    for (int i = 0; i < list.size(); ++i) {
        VstInfo record = list.at(i);
        record.vstIndex = i;
        // The marker is cleared by being read, so the failed state has to be stored in the
        // configuration to outlast this list.
        if (record.vstState == -1) {
            m_config->setVst(keyOf(record), record);
            qWarning() << "[ToneBench:VstManage] Marking plugin as failed from marker file:" << record.vstFilePath;
        }
        m_vstList.append(record);
        m_keyIndex.insert(keyOf(record), i);
    }
    emit vstListInited(m_vstList);
    qDebug() << "[Diag] Plugin Count:" << m_vstList.size();
    for (const VstInfo& record : std::as_const(m_vstList))
        qDebug() << "[Diag] Plugin:" << record.vstName << "| path:" << record.vstFilePath;
}

// Marks the plug-in named by the crash marker as failed in the present list, without a rebuild.
// Reading clears the marker, so a second call does nothing until a new one is written. At most one
// record is changed.
void VstManage::refreshCrashVstStateFromMarker()
{
    const QString key = PlugbayCrashFiles(ConfigFolder::root()).readAndClearMarker();
    if (key.isEmpty())
        return;
    const QString path = VstProtocol::plugbayPluginFilePath(key);
    const QString name = VstProtocol::plugbayPluginName(key);
    if (path.isEmpty())
        return;
    for (VstInfo& record : m_vstList) {
        const bool samePath = record.vstFilePath.compare(path, Qt::CaseInsensitive) == 0;
        // A key without a name matches on the path alone, so the first record of that file is
        // taken.
        const bool sameName = name.isEmpty() || record.vstName.compare(name, Qt::CaseInsensitive) == 0;
        if (!samePath || !sameName)
            continue;
        if (record.vstState == -1)
            return;
        // Changed in place: path and name stay the same, so the keys and positions in m_keyIndex
        // remain valid.
        record.vstState = -1;
        m_config->setVst(keyOf(record), record);
        qWarning() << "[ToneBench:VstManage] host restarted, mark crash vst to -1:" << record.vstFilePath;
        emit vstListInited(m_vstList);
        return;
    }
}

// ------------------------------------------------------------------ catalogue

void VstManage::registerCatalogListModel(QObject* model)
{
    // An object of another type, or null, gives null here, and rebuilds then read the saved
    // catalogue instead of the window's.
    m_catalogModel = qobject_cast<VstCatalogListModel*>(model);
}

void VstManage::setCatalogPluginChecked(const QVariantMap& plugin, bool checked)
{
    const QString path = VstListBuilder::normalisedPath(plugin.value(QStringLiteral("vstFilePath")).toString());
    if (path.isEmpty())
        return;
    if (checked)
        addVstFromCatalogInfo(plugin);
    else
        onRemoveVst(path, plugin.value(QStringLiteral("vstName")).toString());
}

// Adds one ticked catalogue entry. Missing names are filled in from the path: for "Amp.v2.vst3"
// the plug-in name becomes "Amp.v2" and the file name "Amp.v2.vst3".
void VstManage::addVstFromCatalogInfo(const QVariantMap& info)
{
    const QString path = VstListBuilder::normalisedPath(info.value(QStringLiteral("vstFilePath")).toString());
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    VstInfo record;
    record.vstName = info.value(QStringLiteral("vstName")).toString();
    if (record.vstName.isEmpty())
        record.vstName = QFileInfo(path).completeBaseName();
    record.vstFilePath = path;
    record.fileName = info.value(QStringLiteral("fileName")).toString();
    if (record.fileName.isEmpty())
        record.fileName = QFileInfo(path).fileName();
    record.vendor = info.value(QStringLiteral("vendor")).toString();
    record.format = info.value(QStringLiteral("format")).toString();
    record.bitsType = info.value(QStringLiteral("bitsType"), 0).toInt();
    // A plug-in already listed keeps its record and state; ticking it again changes nothing.
    if (m_keyIndex.contains(keyOf(record)))
        return;
    appendRecord(record);
}

// Callers must have checked that the key is not listed yet, otherwise the map would point to the
// second of two equal records. The state fields are reset whatever the caller passed in.
void VstManage::appendRecord(VstInfo record)
{
    record.vstId = 0;
    // The size before appending is the new record's position: with three records in the list it
    // gets 3.
    record.vstIndex = int(m_vstList.size());
    record.vstState = 0;
    record.vstView = false;
    m_vstList.append(record);
    m_keyIndex.insert(keyOf(record), record.vstIndex);
    m_config->setVst(keyOf(record), record);
    // Sent last, so that a receiver finds the list, the map and the configuration already up to
    // date.
    emit vstListUpdated(record);
}

// Makes the list match the ticked plug-ins handed over, building it at once on the calling thread.
// The present records are passed to the builder by key.
void VstManage::syncCheckedCatalogPlugins(const QVariantList& checkedPlugins)
{
    const QList<VstInfo> newList =
        VstListBuilder::build(checkedPlugins, VstListBuilder::byKey(m_vstList), QString(), m_pathExists);
    QSet<QString> kept;
    for (const VstInfo& record : newList)
        kept.insert(keyOf(record));
    // Has to run before applyVstListSnapshot, which replaces m_vstList and with it the knowledge
    // of which plug-ins were dropped.
    for (int i = int(m_vstList.size()) - 1; i >= 0; --i) {
        const QString key = keyOf(m_vstList.at(i));
        if (!kept.contains(key))
            m_config->removeVst(key);
    }
    // This hand-over is newer than any rebuild still on its way.
    m_appliedGeneration = ++m_lastGeneration;
    applyVstListSnapshot(newList);
    for (const VstInfo& record : newList)
        m_config->setVst(keyOf(record), record);
}

// Takes the tick off in the open window's catalogue and in the saved one. A rebuild reads one or
// the other, and a tick left in either would bring the removed plug-in back.
void VstManage::syncCatalogUnchecked(const QString& path, const QString& vstName)
{
    if (m_catalogModel)
        m_catalogModel->uncheckPlugin(path, vstName);
    const QVariantMap config = m_config->loadPluginManagerConfig();
    QVariantList catalog = config.value(QStringLiteral("catalogPlugins")).toList();
    const QString key = VstProtocol::plugbayPluginKey(VstListBuilder::normalisedPath(path), vstName.trimmed());
    if (key.isEmpty())
        return;
    for (QVariant& element : catalog) {
        QVariantMap map = element.toMap();
        if (VstProtocol::plugbayPluginKey(map.value(QStringLiteral("vstFilePath")).toString(),
                                          map.value(QStringLiteral("vstName")).toString())
            != key)
            continue;
        if (!map.value(QStringLiteral("isFavorite")).toBool())
            return;
        map.insert(QStringLiteral("isFavorite"), false);
        // toMap gave a copy, so the changed map must be put back into the list before saving.
        element = map;
        m_config->savePluginManagerConfig(config.value(QStringLiteral("scanPaths")).toList(), catalog);
        return;
    }
}

// ------------------------------------------------------------------ removal

void VstManage::onRemoveVst(const QString& path, const QString& vstName)
{
    const QString p = VstListBuilder::normalisedPath(path);
    if (p.isEmpty())
        return;
    const QString n = vstName.trimmed();
    int position = -1;
    if (n.isEmpty()) {
        for (int i = 0; i < m_vstList.size() && position < 0; ++i) {
            if (m_vstList.at(i).vstFilePath.compare(p, Qt::CaseInsensitive) == 0)
                position = i;
        }
    } else {
        // The exact key is tried first; -1 for a miss lets the loop below search again, ignoring
        // case.
        position = m_keyIndex.value(VstProtocol::plugbayPluginKey(p, n), -1);
        for (int i = 0; i < m_vstList.size() && position < 0; ++i) {
            const VstInfo& record = m_vstList.at(i);
            if (record.vstFilePath.compare(p, Qt::CaseInsensitive) == 0
                && record.vstName.compare(n, Qt::CaseInsensitive) == 0)
                position = i;
        }
    }
    if (position < 0 || position >= m_vstList.size()) {
        qDebug() << "[ToneBench:VstManage] onRemoveVst is no exist-- " << p;
        return;
    }
    // A copy, because the record is still needed for the signals and the catalogue after it has
    // left the list.
    const VstInfo removed = m_vstList.at(position);
    m_config->removeVst(keyOf(removed));
    m_vstList.removeAt(position);
    // Records behind the removed one move up, so their positions in the map are stale: removing
    // position 1 of four turns 2 and 3 into 1 and 2.
    rebuildKeyIndex();
    emit removeVst(removed.vstFilePath, removed.vstName);
    syncCatalogUnchecked(removed.vstFilePath, removed.vstName);
    emit vstListInited(m_vstList);
}

void VstManage::rebuildKeyIndex()
{
    m_keyIndex.clear();
    for (int i = 0; i < m_vstList.size(); ++i)
        m_keyIndex.insert(keyOf(m_vstList.at(i)), i);
}

// ------------------------------------------------------------------ adding by file

void VstManage::openVstFileDialog()
{
    QString start = m_config->getLastVstDirectory();
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::homePath();
    const QStringList chosen =
        QFileDialog::getOpenFileNames(nullptr, tr("选择 VST 插件"), start,
                                      QStringLiteral("VST Plugins (*.dll *.vst3 *.vst);;All Files (*.*)"));
    if (chosen.isEmpty())
        return;
    m_config->setLastVstDirectory(QFileInfo(chosen.first()).absolutePath());
    enqueueValidationRequests(chosen);
}

void VstManage::enqueueValidationRequests(const QStringList& paths)
{
    QStringList accepted;
    for (const QString& path : paths) {
        const QString p = VstListBuilder::normalisedPath(path);
        if (p.isEmpty())
            continue;
        // The key uses the base name of the file because addVstPluginDirectly names its record the
        // same way; the two must agree for the duplicate check to work.
        const QString key = VstProtocol::plugbayPluginKey(p, QFileInfo(p).completeBaseName());
        if (m_keyIndex.contains(key) || m_pendingPaths.contains(p))
            continue;
        if (!QFileInfo::exists(p)) {
            qWarning() << "[ToneBench:VstManage] File does not exist:" << p;
            continue;
        }
        // Catches a file given twice in the same call, which m_keyIndex cannot know about yet.
        m_pendingPaths.insert(p);
        accepted << p;
    }
    for (const QString& p : std::as_const(accepted)) {
        addVstPluginDirectly(p);
        // From here m_keyIndex guards against duplicates. A path left pending could not be added
        // again after its plug-in was removed.
        m_pendingPaths.remove(p);
    }
}

void VstManage::addVstPluginDirectly(const QString& path)
{
    const QString p = VstListBuilder::normalisedPath(path);
    if (p.isEmpty() || !QFileInfo::exists(p))
        return;
    VstInfo record;
    record.vstName = QFileInfo(p).completeBaseName();
    record.vstFilePath = p;
    record.fileName = QFileInfo(p).fileName();
    if (m_keyIndex.contains(keyOf(record)))
        return;
    appendRecord(record);
}

// ------------------------------------------------------------------ popups, window, device

void VstManage::closeAllVstPopups(const QString& channelName)
{
    emit closeAllVstPopupsRequested(channelName);
}

void VstManage::onConnectDeviceChanged(const QString& deviceName)
{
    // Only an empty device name asks for the popups to close; the hosts' editors are closed on
    // every change of device.
    if (deviceName.isEmpty())
        closeAllVstPopups(QString());
    closeVstEditorHost();
}

void VstManage::setRootObj(QObject* obj)
{
    // Anything that is not a window is ignored, and the window set earlier stays in use.
    auto* window = qobject_cast<QWindow*>(obj);
    if (!window)
        return;
    // Without this, the end of a replaced window would close editors that belong to its successor.
    if (m_rootWindow)
        disconnect(m_rootWindow, &QObject::destroyed, this, &VstManage::onMainWindowDestroyed);
    // winId creates the native window if it does not exist yet, so the id is usable from here on.
    m_parentWindowId = window->winId();
    m_rootWindow = window;
    connect(window, &QObject::destroyed, this, &VstManage::onMainWindowDestroyed);
}

void VstManage::onMainWindowDestroyed()
{
    closeVstEditorHost();
}

void VstManage::onResizeVstView(int width, int height)
{
    Q_UNUSED(width)
    Q_UNUSED(height)
}

// ------------------------------------------------------------------ dormant host pool

QString VstManage::hostKeyForChannel(const QString& channelName)
{
    if (channelName.contains(QLatin1String("OTG"), Qt::CaseInsensitive))
        return QStringLiteral("otg");
    if (channelName.contains(QLatin1String("1/2")))
        return QStringLiteral("in1");
    if (channelName.contains(QLatin1String("In")) && channelName.contains(QLatin1Char('2')))
        return QStringLiteral("in2");
    return QStringLiteral("in1");
}

// Returns null when no host is stored under the channel's key, so the result must be checked
// before use.
PlugbayProxy* VstManage::proxyForChannel(const QString& channelName) const
{
    return m_hosts.value(hostKeyForChannel(channelName), nullptr);
}

// Does nothing while m_hosts is empty. As in the two loops below, the stored pointers are used
// unchecked, so a null must never be put into m_hosts.
void VstManage::reloadAllHostsScanList()
{
    for (PlugbayProxy* host : std::as_const(m_hosts))
        host->reloadScanList();
}

void VstManage::closeVstEditorHost()
{
    for (PlugbayProxy* host : std::as_const(m_hosts))
        host->onCloseVstEditorView();
}

void VstManage::resetAllHostsToCleanState()
{
    for (PlugbayProxy* host : std::as_const(m_hosts))
        host->resetToCleanState();
}
