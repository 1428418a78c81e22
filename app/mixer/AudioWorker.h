#pragma once

#include "AudioChannelInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

// The device control's worker object of other platforms: its signals mirror
// those of AudioChannelManage and its slots do nothing here. It is registered
// with the meta-type system and never created; instance() stays null.
class AudioWorker : public QObject
{
    Q_OBJECT

public:
    explicit AudioWorker(QObject* parent = nullptr);
    ~AudioWorker() override;

    // Any thread.
    static AudioWorker* instance();
    // Registers AudioWorker* with the meta-type system; any thread, any number of times.
    static void registerMetaType();

public slots:
    void onDeviceChanged(QString deviceName);
    void onLevelUpdated(QString channelId, double leftLevel, double rightLevel);

signals:
    void currentDeviceChanged();
    void hardwareChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void virtualChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void outputChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void fxChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void hardwareLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void virtualLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void outputLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void fxLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void soundPadLevelUpdated(double leftLevel, double rightLevel);
    void AsioInfoUpdated(QVariantMap info);
    void delayTimeUpdated(float inputDelay, float outputDelay);
    void sendMessage(QString type, QString message);
    void curSampleRateUpdated(float sampleRate);
    void ConnectDeviceChanged(QString deviceName);
    void rateSwitchBusyChanged(bool busy);
};
