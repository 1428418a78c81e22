#pragma once

#include "ChannelInput.h"
#include "PreviewStream.h"
#include "VstInfo.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class ChannelInserts;
class ConfigManager;
class MacAudioRecorder;
class QTimer;
class TapMixer;
class VstManage;

// One channel's insert list, the model of its insert popup: the plug-ins
// offered for insertion (mirrored from VstManage) in an order of the
// channel's own, each switched on or off for this channel. The rows switched
// on form the channel's insert chain, which reaches the engine at the next
// refresh tick (within Timings::refreshMs) and is remembered in the
// configuration and in the device's "VstStateConfig.json". It also opens
// plug-in editors, and records a preview take of the channel's input and
// plays it back through the chain (the mixer's rec-play voice of the input).
//
// Created by QML ("Kelvo.Models" VstListModel), one per hardware input strip;
// the popup calls connectVstManage, then setCurrenDevice.
//
// Threads: everything, every signal included, on the main thread: QML
// calls, the manager's signals and the model's timers. The engine, the
// recorder and the mixer are reached through their thread-safe calls.
class VstListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool hasRecording READ hasRecording NOTIFY hasRecordingChanged)
    Q_PROPERTY(QList<qreal> waveformData READ waveformData NOTIFY waveformDataChanged)
    Q_PROPERTY(int recordDuration READ recordDuration NOTIFY recordDurationChanged)
    Q_PROPERTY(int playDuration READ playDuration NOTIFY playDurationChanged)
    Q_PROPERTY(double playProgress READ playProgress NOTIFY playProgressChanged)

public:
    enum VstInfoType {
        vstId = Qt::UserRole + 1,
        vstName,
        vstFilePath,
        vstIndex,
        vstState,
        vstView
    };
    Q_ENUM(VstInfoType)

    // Intervals; tests scale them down.
    struct Timings {
        // The chain and the saved selection follow the rows this often.
        int refreshMs = 2000;
        // Duration, peaks and end of a recording or a play-back.
        int recordTickMs = 50;
        int playTickMs = 50;
        // A recording stops by itself at this length.
        int maxRecordMs = 600000;
    };
    // What the model works on; a null member means the process-wide one.
    // Each must outlive the model.
    struct Services {
        ConfigManager* config = nullptr;
        ChannelInserts* inserts = nullptr;
        TapMixer* mixer = nullptr;
        MacAudioRecorder* recorder = nullptr;
        Timings timings;
    };

    explicit VstListModel(QObject* parent = nullptr);
    explicit VstListModel(const Services& services, QObject* parent = nullptr);
    // Leaves the engine's chain, a recording and a play-back as they are.
    ~VstListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // vstIndex, vstState and vstView; a row in state -1 (failed) refuses
    // every change of its state.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_VstList.size()); }
    bool isActive() const { return m_isActive; }
    bool isRecording() const { return m_isRecording; }
    bool isPlaying() const { return m_isPlaying; }
    bool hasRecording() const { return m_hasRecording; }
    QList<qreal> waveformData() const { return m_waveformData; }
    int recordDuration() const { return m_recordDuration; }
    int playDuration() const { return m_playDuration; }
    double playProgress() const { return m_playProgress; }

    QString channelName() const { return m_channelName; }
    QString deviceName() const { return m_deviceName; }
    QList<VstInfo> rows() const { return m_VstList; }
    // The chain last handed to the engine: plug-in key -> row.
    QHash<QString, int> activeMap() const { return m_activeMap; }

    int rowForFilePath(const QString& path) const;
    int rowForPluginKey(const QString& key) const;
    static ChannelInput physicalChannelForChannelName(const QString& channelName);
    static QString sanitizeRecordingName(const QString& name);

    Q_INVOKABLE void connectVstManage(QObject* vstManager);
    Q_INVOKABLE void setCurrenDevice(const QString& name, const QString& deviceType);
    Q_INVOKABLE bool toggleVstView(int row);
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void move(int sourceIndex, int destinationIndex);
    Q_INVOKABLE QVariantMap get(int index) const;

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void startPlayback();
    Q_INVOKABLE void stopPlayback();

public slots:
    void initVstList(const QList<VstInfo>& list);
    void addData(const VstInfo& VstList);
    void onRemoveVst(const QString& path, const QString& vstName = QString());
    void setRecordDurationFromMain(int duration);
    void setWaveformDataFromMain(const QList<qreal>& waveformData);

signals:
    void countChanged();
    void isActiveChanged();
    void isRecordingChanged();
    void isPlayingChanged();
    void hasRecordingChanged();
    void waveformDataChanged();
    void recordDurationChanged();
    void playDurationChanged();
    void playProgressChanged();
    // A row was removed here; the manager removes the plug-in everywhere.
    void removeVst(const QString& path, const QString& vstName);

private slots:
    void onRefreshActiveVst();

private:
    static QString keyOf(const VstInfo& info);
    void renumber();
    void syncVstIndexMapToConfig();
    bool applySavedVstIndexOrder(bool withResetSignals);
    void updateVstListIncremental(const QList<VstInfo>& list);
    void loadActiveVstList();
    QHash<QString, int> buildActiveVstListFromModel() const;
    void saveActiveVstList();
    void saveActiveVstList(const QHash<QString, int>& map);
    void saveVstStateToFile();
    void clearOtherEditorFlags(int row);
    void openEditorOf(int row);
    void startRefreshTimer();

    // Preview.
    void updateHasRecording();
    void recordTick(int input);
    void playTick();
    void pushPeak(qreal peak);
    void clearWaveform();
    QTimer* childTimer(const char* name, int intervalMs);
    void setIsRecording(bool value);
    void setIsPlaying(bool value);
    void setHasRecording(bool value);
    void setPlayDuration(int ms);
    void setPlayProgress(double value, bool always);
    void resetStreamPlayState();

    ConfigManager& config() const;
    ChannelInserts& inserts() const;
    TapMixer& mixer() const;
    MacAudioRecorder& recorder() const;

    Services m_services;
    QPointer<VstManage> m_vstManage;
    QList<VstInfo> m_VstList;
    QHash<QString, int> m_keyIndex;
    QString m_channelName;
    QString m_deviceName;
    QTimer* m_refreshTimer = nullptr;
    QHash<QString, int> m_activeMap;
    bool m_inited = false;
    bool m_isActive = false;

    bool m_isRecording = false;
    bool m_isPlaying = false;
    bool m_hasRecording = false;
    QList<qreal> m_waveformData;
    int m_recordDuration = 0;
    int m_playDuration = 0;
    double m_playProgress = 0.0;
    PreviewStream m_stream;
};
