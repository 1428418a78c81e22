#pragma once

#include "AudioChannelInfo.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariantMap>

class AudioChannelManage;
class ConfigManager;

// One of the mixer's channel lists for QML: the interface's hardware inputs
// (HardwareModel), the application channels (VirtualModel) or the two bus
// outputs (OutputModel). It keeps a copy of the channels the device control
// object delivers, merged with the channels saved for the device, and turns
// every action on a strip into the new value in its row, in the
// configuration store and in the mixer (through the control object), saving
// the device's configuration where the value must survive a restart. It also
// places the live meter levels into the rows.
//
// A hardware input with plug-ins inserted is heard through its
// effects-return channel: its gains and mutes go there, and that channel's
// levels drive its meter.
//
// Threads: main thread only; every signal is emitted there. The control
// object's signals reach the slots by direct connection.
class ChannelListModel : public QAbstractListModel
{
    Q_OBJECT
    // Set by the model after its first full load without notifying; a write
    // to false (from QML) makes the next delivery a full load again.
    Q_PROPERTY(bool isInit READ isInit WRITE setIsInit NOTIFY isInitChanged)
    // Visible rows, not rowCount.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Bus on the headphone and OTG outputs: 0 none, 1 stream, 2 chat.
    Q_PROPERTY(int headphoneStatus READ headphoneStatus NOTIFY headphoneStatusChanged)
    Q_PROPERTY(int otgStatus READ otgStatus NOTIFY otgStatusChanged)
    // Counts visibility changes.
    Q_PROPERTY(int visibleRevision READ visibleRevision NOTIFY visibleRevisionChanged)

public:
    enum AudioChannelType {
        ChannelNameRole = Qt::UserRole + 1,
        BindAliasNameRole,
        LeftAliasNameRole,
        RightAliasNameRole,
        LeftChannelIdRole,
        RightChannelIdRole,
        StreamGainRole,
        ChatGainRole,
        OutputGainRole,
        AllMuteRole,
        StreamMuteRole,
        ChatMuteRole,
        IsSoloRole,
        IsVisibleRole,
        IsLinkRole,
        IsBindRole,
        IsInputRole,
        IsVirtualRole,
        LeftLevelRole,
        RightLevelRole,
    };
    Q_ENUM(AudioChannelType)

    // The store is the process-wide one unless given (tests).
    explicit ChannelListModel(QObject* parent = nullptr);
    explicit ChannelListModel(ConfigManager* config, QObject* parent = nullptr);
    ~ChannelListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isInit() const { return m_isInit; }
    void setIsInit(bool isInit);
    int count() const;
    int headphoneStatus() const { return m_headphoneStatus; }
    int otgStatus() const { return m_otgStatus; }
    int visibleRevision() const { return m_visibleRevision; }

    // Binds the model to the device control object: takes its current lists
    // (a device found before the model existed) and follows its signals. A
    // null object or one of another class does nothing.
    Q_INVOKABLE void connectHardwareChannelsUpdated(QObject* audioManager);
    Q_INVOKABLE void connectVirtualChannelsUpdated(QObject* audioManager);
    Q_INVOKABLE void connectOutputChannelsUpdated(QObject* audioManager);

    // One row as a map (empty for an unknown name).
    Q_INVOKABLE QVariantMap get(QString channelName) const;
    Q_INVOKABLE void remove(int index);
    // Row of the last visible row, 0 when none is visible.
    Q_INVOKABLE int getVisibleEndIndex() const;

    // Strip actions. Gains are rounded to whole numbers; an unknown name is
    // logged and changes nothing.
    Q_INVOKABLE void updateStreamVolume(QString channelName, float streamValue);
    Q_INVOKABLE void updateChatVolume(QString channelName, float monitorValue);
    Q_INVOKABLE void updateOutputVolume(QString channelName, float monitorValue);
    // A hidden channel is muted on both buses.
    Q_INVOKABLE void updateVisibleState(QString channelName, bool isVisible);
    // Solo is not offered: nothing happens.
    Q_INVOKABLE void updateSoloState(QString channelName, bool isChecked);
    // The link only pairs the two faders of a strip; the mixer never hears it.
    Q_INVOKABLE void updateLinkState(QString channelName, bool isChecked);
    Q_INVOKABLE void updateInputMuteState(QString channelName, bool isStream, bool isChecked);
    Q_INVOKABLE void updateOutputMuteState(QString channelName, bool isChecked);
    Q_INVOKABLE void updateAllMuteState(QString channelName, bool isChecked);
    // Routes a bus to the headphone or the OTG output, or takes it off.
    Q_INVOKABLE void setOutputChannel(bool isStream, bool isOtg, bool isConnect);
    Q_INVOKABLE void updateAliasName(QString channelName, QString aliasName);

public slots:
    // A delivery of the model's channel list: a full load the first time,
    // then an update in place that keeps the delegates.
    void initChannelList(QList<AudioChannelInfo> channelList);
    void syncSoundPadVisibleFromConfig();
    void onLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void onFxChannelsUpdated(QList<AudioChannelInfo> channelList);
    // Plug-ins inserted on (true) or removed from (false) an input.
    void onChannelVstStateChanged(QString channelName, bool state);

signals:
    void isInitChanged();
    void countChanged();
    void finishedInit();
    void finishedUpdate();
    void headphoneStatusChanged();
    void otgStatusChanged();
    void visibleRevisionChanged();

private:
    enum class Lookup { Unknown, OutOfRange, Found };
    Lookup findRow(const QString& channelName, int* row) const;
    // The row a strip action works on, or -1 after a warning: what, the name
    // and "not found" for a name that is no row (or, when the action needs
    // the control object, while there is none), "Invalid index for channel
    // ID" for a row outside the list.
    int actionRow(const QString& channelName, const char* what, bool needsMixer) const;
    enum class DeviceSave { No, Yes };
    // The common step of a strip action: nothing when the row's field holds
    // value already; otherwise stores it, stores the row in the
    // configuration, lets apply hand the change on (to the mixer), saves the
    // device's configuration when asked and signals the role.
    template <typename T, typename Apply>
    void changeField(int row, T AudioChannelInfo::*field, const T& value, int role, DeviceSave save, Apply&& apply);
    bool bind(QObject* audioManager);
    void fullLoad(const QList<AudioChannelInfo>& channelList);
    void updateInPlace(const QList<AudioChannelInfo>& channelList);
    void rebuildRowIndex();
    // The delivered channel merged with the one saved for the device.
    AudioChannelInfo merged(const AudioChannelInfo& delivered) const;
    // Hands a row to the mixer: through its effects-return channel when it
    // has plug-ins, else directly.
    void routeRow(const AudioChannelInfo& row);
    void applyRow(const AudioChannelInfo& row);
    // The effects-return record serving an input, null when it is unknown.
    const AudioChannelInfo* fxRecordFor(const QString& inputName, QString* fxName = nullptr,
                                        int* fxPosition = nullptr) const;
    void sendGain(const AudioChannelInfo& target, int gain, bool isStream);
    void sendMute(const AudioChannelInfo& target, bool mute, bool isStream);
    void sendBothMutes(const AudioChannelInfo& target, bool streamMute, bool chatMute);
    void updateGain(const QString& channelName, float value, bool isStream);
    void saveDeviceConfig() const;
    void emitRowChanged(int row, const QList<int>& roles);

    QList<AudioChannelInfo> m_ChannelList;
    QList<AudioChannelInfo> m_fxList;
    QHash<QString, int> m_rowIndex;
    QHash<QString, int> m_fxIndex;
    // Input name -> name of the effects-return channel its values go to.
    QHash<QString, QString> m_insertMap;
    bool m_isInit = false;
    QPointer<AudioChannelManage> m_mixer;
    int m_visibleRevision = 0;
    int m_headphoneStatus = 0;
    int m_otgStatus = 0;
    // A full load is running: levels are not placed meanwhile.
    bool m_resetting = false;
    ConfigManager* m_config;
};
