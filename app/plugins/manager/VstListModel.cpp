#include "VstListModel.h"

VstListModel::VstListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

VstListModel::~VstListModel() = default;

int VstListModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 0;
}

QVariant VstListModel::data(const QModelIndex& index, int role) const
{
    Q_UNUSED(index)
    Q_UNUSED(role)
    return QVariant();
}
