#pragma once

#include <QObject>

// The QML-facing recorder object; inert in this program (recording for the
// plug-in preview goes through the channel's insert list).
class AudioRecorderWorker : public QObject
{
    Q_OBJECT

public:
    explicit AudioRecorderWorker(QObject* parent = nullptr);
    ~AudioRecorderWorker() override;
};
