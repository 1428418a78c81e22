#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

// Plug-in management: the list of plug-ins offered for insertion and the
// parent window of plug-in editors. This holds the interface the rest of the
// program uses; the list itself comes with plug-in management's own work.
class VstManage : public QObject
{
    Q_OBJECT

public:
    explicit VstManage(QObject* parent = nullptr);
    ~VstManage() override;

    // Remembers the window that parents plug-in editors; anything else is ignored.
    void setRootObj(QObject* root);
    QWindow* rootWindow() const { return m_rootWindow; }
    WId rootWindowId() const { return m_rootWindowId; }

    void startDeferredInitialization();

    Q_INVOKABLE void closeAllVstPopups(const QString& channelName = QString());

public slots:
    void onConnectDeviceChanged(const QString& device);
    void initVstContainer();

signals:
    void closeAllVstPopupsRequested(const QString& channelName);

private:
    QPointer<QWindow> m_rootWindow;
    WId m_rootWindowId = 0;
};
