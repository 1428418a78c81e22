/*
 * Declares the settings view, which sits between a host and the user. The host pushes values in
 * through the setters, which are kept in the private members below, and the private show functions
 * draw the widgets from them. Signals carry choices and versions back out, and the view expects no
 * answer to them.
 */
#pragma once

#include "settings/DeviceInfo.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace Panelkit {

// The content of the settings panel. Setters show what the host reports and
// never emit; the signals come from the user's choices and from the
// device's version replies. GUI thread only.
class SettingsPanelView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPanelView(QWidget* parent);

    void setDeviceName(const QString& name);
    // 0 is one model; any other value is treated as 1.
    void setDeviceModel(int model);
    void setDeviceInfo(const QVariantMap& map);
    void setMicMonitor(bool on);
    void setOtgMonitorVolume(int percent);
    void setMicToOtgVolume(int percent);
    // While true, the rate and size boxes are disabled and a notice is shown.
    void setRateSwitchBusy(bool busy);
    void setRecording12(bool recording);
    void setRecording34(bool recording);
    void setFirmwareUpdateAvailable(bool available);

signals:
    void safeModeStatusChanged(bool on);
    void ASIOLatencyStatusChanged(bool visible);
    // Comes only when the chosen rate differs from the current one, and in hertz.
    void ASIOBufferMapChanged(int bufferSize);
    void samplingRateChanged(double rate);
    void stereoBindStatusChanged(bool bound);
    void pcFirmwareVersionChanged(const QString& version);
    void otgFirmwareVersionChanged(const QString& version);
    void firmwareUpdateRequested();
    // Only a request: the view does not hide or close itself.
    void closeRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* caption(int textId);
    QLabel* section(int textId);
    QLabel* value(const char* objectName);
    void retranslate();
    void showDevice();
    void showInfo();
    void showLatency();
    void showStates();
    void showVersions();
    void showFirmwareUpdate();
    void onRateActivated(int index);
    void onSizeActivated(int index);
    void onDeviceReply(const QByteArray& report);

    // Caption labels and the text each shows, for the language switch.
    QList<QPair<QLabel*, int>> m_captions;
    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
    QLabel* m_deviceName = nullptr;
    QLabel* m_deviceModel = nullptr;
    QComboBox* m_rates = nullptr;
    QComboBox* m_sizes = nullptr;
    QLabel* m_latency = nullptr;
    QLabel* m_busy = nullptr;
    QCheckBox* m_showLatency = nullptr;
    QCheckBox* m_safeMode = nullptr;
    QCheckBox* m_bind = nullptr;
    QLabel* m_micMonitor = nullptr;
    QLabel* m_otgMonitor = nullptr;
    QLabel* m_micToOtg = nullptr;
    QLabel* m_recording12 = nullptr;
    QLabel* m_recording34 = nullptr;
    QLabel* m_pcVersion = nullptr;
    QLabel* m_otgVersion = nullptr;
    QPushButton* m_firmwareUpdate = nullptr;

    QString m_name;
    int m_model = 1;
    // The last record from the host, with the user's later choices written over it until the next
    // setDeviceInfo().
    DeviceInfo m_info;
    bool m_busyNow = false;
    bool m_micMonitorOn = false;
    int m_otgMonitorPercent = 0;
    int m_micToOtgPercent = 0;
    bool m_recording12On = false;
    bool m_recording34On = false;
    // Empty while unknown; both version texts are cleared when a named device gives way to another
    // name.
    QString m_pcVersionText;
    QString m_otgVersionText;
    bool m_firmwareUpdateAvailable = false;
};

}  // namespace Panelkit
