#pragma once

#include "AudioChannelInfo.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

// One of the mixer's channel lists for QML (hardware inputs, application
// channels or outputs), bound to the device control object.
class ChannelListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit ChannelListModel(QObject* parent = nullptr);
    ~ChannelListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Bind the model to the device control object given; a null or other object does nothing.
    Q_INVOKABLE void connectHardwareChannelsUpdated(QObject* audioManager);
    Q_INVOKABLE void connectVirtualChannelsUpdated(QObject* audioManager);
    Q_INVOKABLE void connectOutputChannelsUpdated(QObject* audioManager);

public slots:
    void syncSoundPadVisibleFromConfig();

private:
    QPointer<QObject> m_audioManager;
    QList<AudioChannelInfo> m_channels;
};
