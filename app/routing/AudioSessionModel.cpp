/*
 * An always empty list model: every parent has 0 rows, and data answers any index with an invalid
 * QVariant.
 */
#include "AudioSessionModel.h"

AudioSessionModel::AudioSessionModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

AudioSessionModel::~AudioSessionModel() = default;

int AudioSessionModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 0;
}

QVariant AudioSessionModel::data(const QModelIndex& index, int role) const
{
    Q_UNUSED(index)
    Q_UNUSED(role)
    return QVariant();
}
