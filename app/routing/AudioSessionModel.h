#pragma once

#include <QAbstractListModel>

// The applications that play audio, for one channel's session popup in QML.
// Created by QML; its rows come with the application list's own work.
class AudioSessionModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit AudioSessionModel(QObject* parent = nullptr);
    ~AudioSessionModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
