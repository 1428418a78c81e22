#include "ScanPathListModel.h"

ScanPathListModel::ScanPathListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

ScanPathListModel::~ScanPathListModel() = default;

int ScanPathListModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 0;
}

QVariant ScanPathListModel::data(const QModelIndex& index, int role) const
{
    Q_UNUSED(index)
    Q_UNUSED(role)
    return QVariant();
}
