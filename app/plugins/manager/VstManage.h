#pragma once

#include "VstInfo.h"
#include "VstListBuilder.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <QWindow>

#include <atomic>
#include <cstdint>
#include <memory>

class ConfigManager;
class PlugbayProxy;
class VstCatalogListModel;

// Plug-in management's process-wide list of the plug-ins offered for
// insertion (checked in the catalogue or added by file), which every
// channel's insert list mirrors through vstListInited (whole list),
// vstListUpdated (one addition) and removeVst (one removal). It keeps that
// list, the catalogue's check marks and the store's plug-in records
// (ConfigManager, keyed by plug-in key: path and name) in step, marks the
// plug-in named by the crash marker as failed, and asks the insert popups and
// the plug-in manager window to close.
//
// The list is rebuilt from the catalogue on a worker thread (start-up and
// every load of a device's configuration): from the check marks of the
// registered catalogue (the plug-in manager window's) when there is one, else
// from the saved catalogue. Everything else, every signal included, happens
// on the main thread. Each rebuild has a thread of its own, so one held in
// an existence check (a plug-in file on a hung disk) never holds up a newer
// one; a newer rebuild makes the older ones give up, and a rebuild that
// finishes after a newer one is dropped.
//
// It also carries the client side of out-of-process plug-in hosts, which this
// build never starts (the chains run in process): those operations find no
// host and do nothing.
class VstManage : public QObject
{
    Q_OBJECT

public:
    // The store is the process-wide one unless given (tests).
    explicit VstManage(QObject* parent = nullptr, ConfigManager* config = nullptr);
    // Does not wait for a rebuild still running: it is asked to give up, and
    // its result is dropped.
    ~VstManage() override;

    // Main thread. Remembers the window that parents plug-in editors and
    // follows its destruction; anything that is not a window is ignored.
    void setRootObj(QObject* obj);
    QWindow* rootWindow() const { return m_rootWindow; }
    WId getParentWid() const { return m_parentWindowId; }

    // Main thread, once, a second after start: announces the (empty) host
    // pool and rebuilds the list on the next turn of the event loop.
    void startDeferredInitialization();

    // Main thread.
    QList<VstInfo> getInitVstList() const { return m_vstList; }
    PlugbayProxy* proxyForChannel(const QString& channelName) const;
    void reloadAllHostsScanList();
    void resetAllHostsToCleanState();
    void applyVstListSnapshot(const QList<VstInfo>& list);
    void addVstFromCatalogInfo(const QVariantMap& info);
    void syncCatalogUnchecked(const QString& path, const QString& vstName);
    void enqueueValidationRequests(const QStringList& paths);
    void addVstPluginDirectly(const QString& path);

    // The existence check of rebuilds, which runs on their worker threads
    // (tests slow it down) and may outlive this object: it must own what it
    // uses. Main thread, before a rebuild starts.
    void setPathExistsCheck(VstListBuilder::PathExists check) { m_pathExists = std::move(check); }

    // Main thread (QML).
    Q_INVOKABLE void openVstFileDialog();
    Q_INVOKABLE void closeAllVstPopups(const QString& channelName = QString());
    Q_INVOKABLE void closeVstEditorHost();
    Q_INVOKABLE void setCatalogPluginChecked(const QVariantMap& plugin, bool checked);
    Q_INVOKABLE void syncCheckedCatalogPlugins(const QVariantList& checkedPlugins);
    Q_INVOKABLE void registerCatalogListModel(QObject* model);

public slots:
    void onRemoveVst(const QString& path, const QString& vstName = QString());
    void initVstContainer();
    void refreshCrashVstStateFromMarker();
    void onResizeVstView(int width, int height);
    void onConnectDeviceChanged(const QString& deviceName);

signals:
    void vstListInited(const QList<VstInfo>& list);
    void vstListUpdated(const VstInfo& vstInfo);
    void addVstId(const QString& path, intptr_t vstId);
    void openVstView(int channelStyle, const QString& path, WId parentHWND);
    void closeVstEditorView();
    void removeVst(const QString& path, const QString& vstName);
    void closeAllVstPopupsRequested(const QString& channelName);
    void hostPoolReady();

private slots:
    void onMainWindowDestroyed();

private:
    // Drops a snapshot older than the one shown; true when it was applied.
    bool applyRebuiltSnapshot(quint64 generation, const QList<VstInfo>& list);
    void appendRecord(VstInfo record);
    void rebuildKeyIndex();
    static QString hostKeyForChannel(const QString& channelName);

    ConfigManager* m_config = nullptr;
    WId m_parentWindowId = 0;
    QPointer<QWindow> m_rootWindow;
    QList<VstInfo> m_vstList;
    QHash<QString, int> m_keyIndex;
    QPointer<VstCatalogListModel> m_catalogModel;
    QMap<QString, PlugbayProxy*> m_hosts;
    QSet<QString> m_pendingPaths;

    // What a rebuild's thread holds of this object (VstManage.cpp).
    struct RebuildHandOff;

    VstListBuilder::PathExists m_pathExists;
    quint64 m_lastGeneration = 0;    // the newest snapshot begun
    quint64 m_appliedGeneration = 0; // the snapshot shown
    // Set when the newest rebuild begun is outdated or this object goes.
    std::shared_ptr<std::atomic<bool>> m_cancelRebuild = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<RebuildHandOff> m_handOff;
};
