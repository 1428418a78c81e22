#pragma once

#include <QAbstractListModel>

// The plug-in scan folders for QML.
// Created by QML; its rows come with plug-in management's own work.
class ScanPathListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit ScanPathListModel(QObject* parent = nullptr);
    ~ScanPathListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
