#pragma once

#include <QAbstractListModel>

// The catalogue of installed plug-ins for QML.
// Created by QML; its rows come with plug-in management's own work.
class VstCatalogListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit VstCatalogListModel(QObject* parent = nullptr);
    ~VstCatalogListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
