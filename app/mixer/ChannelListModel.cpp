#include "ChannelListModel.h"

#include "AudioChannelManage.h"
#include "ConfigManager.h"

ChannelListModel::ChannelListModel(QObject* parent)
    : QAbstractListModel(parent)
{
    connect(ConfigManager::instance(), &ConfigManager::changed, this,
            &ChannelListModel::syncSoundPadVisibleFromConfig);
}

ChannelListModel::~ChannelListModel() = default;

int ChannelListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(m_channels.size());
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
    for (int row = 0; row < m_channels.size(); ++row) {
        AudioChannelInfo& channel = m_channels[row];
        if (!channel.channelName.contains(QLatin1String("Fx")) || !channel.channelName.contains(QLatin1String("1")))
            continue;
        const bool visible = ConfigManager::instance()->loadSoundPadVisible();
        if (channel.isVisible != visible) {
            channel.isVisible = visible;
            emit dataChanged(index(row), index(row));
        }
        return;
    }
}
