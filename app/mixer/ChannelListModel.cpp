#include "ChannelListModel.h"

#include "AudioChannelManage.h"

ChannelListModel::ChannelListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

ChannelListModel::~ChannelListModel() = default;

int ChannelListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return 0;
}

QVariant ChannelListModel::data(const QModelIndex& index, int role) const
{
    Q_UNUSED(index)
    Q_UNUSED(role)
    return QVariant();
}

void ChannelListModel::connectHardwareChannelsUpdated(QObject* audioManager)
{
    if (qobject_cast<AudioChannelManage*>(audioManager))
        m_audioManager = audioManager;
}

void ChannelListModel::connectVirtualChannelsUpdated(QObject* audioManager)
{
    if (qobject_cast<AudioChannelManage*>(audioManager))
        m_audioManager = audioManager;
}

void ChannelListModel::connectOutputChannelsUpdated(QObject* audioManager)
{
    if (qobject_cast<AudioChannelManage*>(audioManager))
        m_audioManager = audioManager;
}

void ChannelListModel::syncSoundPadVisibleFromConfig()
{
    // No rows yet, so no sound-pad row to follow.
}
