#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWindow>

// Window integration: embeds the settings panel, the sound pad and the
// firmware dialog into the QML window and relays their requests to the mixer.
// This holds the interface the rest of the program uses; the embedded widgets
// come with the window integration's own work.
class WidgetContainer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool soundPadVisible READ soundPadVisible NOTIFY soundPadVisibleChanged)

public:
    explicit WidgetContainer(QObject* parent = nullptr);
    ~WidgetContainer() override;

    bool soundPadVisible() const { return m_soundPadVisible; }
    bool soundPadMaskVisible() const { return m_soundPadMaskVisible; }
    QObject* rootObject() const { return m_rootObj; }

    static void flushPendingOperations();

    // Also called by the main window's closing handler in QML.
    Q_INVOKABLE void shutdown();
    void applyExitMobileOperations();
    void setRootObj(QObject* root);
    void initSettingWidget();
    void setLanguageStyle(bool english);

    Q_INVOKABLE void closeOtherPopups(int exceptType);
    Q_INVOKABLE void setSoundPadMaskVisible(bool visible);
    Q_INVOKABLE void setWidgetVisible(bool visible);
    Q_INVOKABLE void setSoundPadVisible(bool visible, bool saveConfig);

public slots:
    void onSoundPadLevelUpdated(double left, double right);
    void onAsionInfoUpdated(const QVariantMap& info);
    void onSoundPadChannelInfoUpdated(const QVariantMap& info);
    void onConnectDeviceChanged(const QString& device);
    void onDevicePidUpdated(int pid);
    void onCloseMicMonitor(bool on);
    void onCloseOtgMonitor(bool on);
    void onRateSwitchBusyChanged(bool busy);
    void onCurrentSampleChanged(double rate);
    void syncSoundPadVisibleFromConfig();

signals:
    void safeModeStatusChanged(bool on);
    void currentSampleChanged(double rate);
    void currentBufferSizeChanged(int frames);
    void stereoBindStatusChanged(bool bound);
    void streamVolumeChanged(int volume);
    void chatVolumeChanged(int volume);
    void streamMuteStatusChanged(bool muted);
    void chatMuteStatusChanged(bool muted);
    void allMuteStatusChanged(bool muted);
    void requestAsioInfoUpdated();
    void soundPadVisibleChanged();
    void asioDelayTimeVisible(bool isVisible);
    void closeAllQmlPopups(int exceptType);

private:
    QPointer<QObject> m_rootObj;
    QPointer<QWindow> m_window;
    // The embedded settings panel; absent until the maker's widget library is wired in.
    QPointer<QObject> m_settingWidget;
    bool m_soundPadVisible = true;
    bool m_soundPadMaskVisible = false;
    QString m_device;
};
