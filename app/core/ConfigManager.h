#pragma once

#include "AudioChannelInfo.h"
#include "PluginManagerFile.h"
#include "VstInfo.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>

// The process-wide store of ToneBench's configuration: the current device's
// channels and settings, the plug-ins offered for insertion, each channel's
// plug-in order, the audio mode, the UI language and the last plug-in folder.
//
// One non-recursive read-write lock guards the model. It is held only while
// values are copied in or out; signals are emitted and files written only
// after it is released, so a slot may call straight back into the store.
class ConfigManager : public QObject
{
    Q_OBJECT
public:
    static ConfigManager* instance();

    // The program uses instance(); a separate store is for tests only.
    explicit ConfigManager(QObject* parent = nullptr);
    ~ConfigManager() override;

    Q_INVOKABLE void setAudioMode(int mode);
    Q_INVOKABLE int audioMode() const;
    Q_INVOKABLE bool savePluginManagerConfig(const QVariantList& scanPaths, const QVariantList& catalogPlugins) const;
    Q_INVOKABLE QVariantMap loadPluginManagerConfig() const;
    Q_INVOKABLE QString pluginManagerConfigPath() const;
    Q_INVOKABLE QString configPath(const QString& deviceType) const;
    Q_INVOKABLE QString globalConfigPath() const;
    Q_INVOKABLE QString vstStateConfigPath(const QString& deviceType) const;
    Q_INVOKABLE QVariantMap channelMap(const QString& key) const;
    Q_INVOKABLE QVariantMap vstMap(const QString& key) const;
    Q_INVOKABLE QStringList channelKeys() const;
    Q_INVOKABLE void setChannelMap(const QString& key, const QVariantMap& map);
    Q_INVOKABLE void setVstMap(const QString& key, const QVariantMap& map);

    // Channels
    bool hasChannel(const QString& name) const;
    AudioChannelInfo channel(const QString& name) const;
    void setChannel(const QString& name, const AudioChannelInfo& info);
    void setChannelVstPlugsList(const QString& name, const QStringList& list);
    void setChannelProcessInfoList(const QString& name, const QStringList& list);
    bool removeChannel(const QString& name);

    // Plug-ins offered for insertion, keyed by plug-in key
    // (VstProtocol::plugbayPluginKey of path and name): two plug-ins of one
    // file are two records.
    QList<VstInfo> getVstList() const;
    bool hasVst(const QString& key) const;
    VstInfo vst(const QString& key) const;
    void setVst(const QString& key, const VstInfo& info);
    bool removeVst(const QString& key);
    void moveVst(int from, int to);

    // Per-channel plug-in order: plug-in key -> position
    QHash<QString, int> vstIndexMapForChannel(const QString& channelName) const;
    void setVstIndexMapForChannel(const QString& channelName, const QHash<QString, int>& map);

    // Device settings
    QVariantMap asioInfoMap() const;
    void setAsioInfoMap(const QVariantMap& map);
    int headphoneStatus() const;
    void setHeadphoneStatus(int status);
    int otgStatus() const;
    void setOtgStatus(int status);
    QString soloChannel() const;
    void setSoloChannel(const QString& name);
    QString loadDefaultInput() const;
    void setDefaultInput(const QString& input);
    QString loadDefaultOutput() const;
    void setDefaultOutput(const QString& output);

    // Global settings
    QString getLastVstDirectory() const;
    void setLastVstDirectory(const QString& dir);
    QString loadCurLanguage() const;
    void setLanguage(const QString& displayName);
    bool loadSoundPadVisible() const;
    void setSoundPadVisible(const bool& visible);
    bool saveGlobalConfig() const;
    bool loadGlobalConfig();

    // Per-device file; an empty name saves the device loaded last.
    bool saveConfig(const QString& deviceName) const;
    bool loadConfig(const QString& deviceName);
    void loadVstStateConfig(const QString& deviceName);

    // Map form of the records for QML
    static QVariantMap toMap(const VstInfo& info);
    static QVariantMap toMap(const AudioChannelInfo& info);
    static VstInfo fromMapVst(const QVariantMap& map);
    static AudioChannelInfo fromMapChannel(const QVariantMap& map);

signals:
    void changed();
    void initVstList();
    void globalConfigChanged();

private:
    QString defaultPath(const QString& deviceType) const;
    QString defaultGlobalPath() const;
    QString defaultPluginManagerPath() const;
    void checkVersionMarker(const QString& path) const;
    void setChannelList(const QString& name, const QStringList& list, bool plugins);
    // The list position of a plug-in key, -1 when it has none; under m_lock.
    int vstPosition(const QString& key) const;

    mutable QReadWriteLock m_lock;
    QHash<QString, AudioChannelInfo> m_channels;
    QList<VstInfo> m_vstList;
    QHash<QString, int> m_vstIndexByKey;
    PluginManagerFile::OrderMaps m_channelVstIndexMaps;
    QVariantMap m_asioInfo;
    int m_headphoneStatus = 0;
    int m_otgStatus = 0;
    QString m_soloChannel;
    QString m_defaultInput;
    QString m_defaultOutput;
    int m_audioMode = 0;
    QString m_currentDevice;
    QString m_lastVstDirectory;
    QString m_language = QStringLiteral("English");
    // A device whose unusable file could not be set aside: saving it would
    // overwrite what may still be recovered, so saves to it are refused.
    QString m_unsavableDevice;

    // Once per store, and the program has one store per process.
    mutable std::atomic<bool> m_versionChecked{false};
};
