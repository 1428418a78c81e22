#pragma once

#include <QAbstractListModel>

// One channel's list of inserted plug-ins for QML.
// Created by QML; its rows come with plug-in management's own work.
class VstListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit VstListModel(QObject* parent = nullptr);
    ~VstListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
