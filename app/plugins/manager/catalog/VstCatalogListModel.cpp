#include "VstCatalogListModel.h"

VstCatalogListModel::VstCatalogListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

VstCatalogListModel::~VstCatalogListModel() = default;

int VstCatalogListModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 0;
}

QVariant VstCatalogListModel::data(const QModelIndex& index, int role) const
{
    Q_UNUSED(index)
    Q_UNUSED(role)
    return QVariant();
}
