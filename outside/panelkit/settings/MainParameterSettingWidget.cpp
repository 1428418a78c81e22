/*
 * Wraps the settings view in the widget that the host sees. Calls from the host go down to the
 * view through the setters, and the view's signals come back up as signals of this class, so the
 * host needs no knowledge of the view. The setters keep no state here.
 */
#include "outside/panelkit.h"

#include "common/PanelStyle.h"
#include "settings/SettingsPanelView.h"

#include <QVBoxLayout>

namespace Panelkit {

// The view is created with this widget as its parent, so Qt deletes it along with the widget.
MainParameterSettingWidget::MainParameterSettingWidget(QWidget* parent)
    : QWidget(parent)
    , m_view(new SettingsPanelView(this))
{
    // The style sheet selects the root background by this name; with another name that rule no
    // longer matches.
    setObjectName(QStringLiteral("panelkitRoot"));
    PanelStyle::apply(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // Signals are joined directly to signals of the same name, with no slot between, so the host
    // receives the view's arguments as they are.
    connect(m_view, &SettingsPanelView::safeModeStatusChanged, this, &MainParameterSettingWidget::safeModeStatusChanged);
    connect(m_view, &SettingsPanelView::ASIOLatencyStatusChanged, this,
            &MainParameterSettingWidget::ASIOLatencyStatusChanged);
    connect(m_view, &SettingsPanelView::ASIOBufferMapChanged, this, &MainParameterSettingWidget::ASIOBufferMapChanged);
    connect(m_view, &SettingsPanelView::samplingRateChanged, this, &MainParameterSettingWidget::samplingRateChanged);
    connect(m_view, &SettingsPanelView::stereoBindStatusChanged, this,
            &MainParameterSettingWidget::stereoBindStatusChanged);
    connect(m_view, &SettingsPanelView::pcFirmwareVersionChanged, this,
            &MainParameterSettingWidget::pcFirmwareVersionChanged);
    connect(m_view, &SettingsPanelView::otgFirmwareVersionChanged, this,
            &MainParameterSettingWidget::otgFirmwareVersionChanged);
    connect(m_view, &SettingsPanelView::firmwareUpdateRequested, this,
            &MainParameterSettingWidget::firmwareUpdateRequested);
    // The panel closes itself; the host shows it again when asked.
    connect(m_view, &SettingsPanelView::closeRequested, this, &QWidget::hide);

    setFixedWidth(420);
    // Done after the view is in the layout, so the size hint takes its content into account. Just
    // the width is fixed; the height may still change.
    resize(420, sizeHint().height());
}

MainParameterSettingWidget::~MainParameterSettingWidget() = default;

void MainParameterSettingWidget::setDeviceName(const QString& name)
{
    m_view->setDeviceName(name);
}

void MainParameterSettingWidget::setDeviceModel(DeviceModel model)
{
    m_view->setDeviceModel(model);
}

void MainParameterSettingWidget::setASIOInfo(QVariantMap info)
{
    m_view->setDeviceInfo(info);
}

// Despite the name, true is passed on as true and not turned round: the argument is the monitor's
// state, not a request to close it.
void MainParameterSettingWidget::closeMicMonitor(bool isOpen)
{
    m_view->setMicMonitor(isOpen);
}

void MainParameterSettingWidget::setOTGMonitorVol(short volume)
{
    m_view->setOtgMonitorVolume(volume);
}

void MainParameterSettingWidget::setMic2OTGRecVol(short volume)
{
    m_view->setMicToOtgVolume(volume);
}

void MainParameterSettingWidget::setRateSwitchBusy(bool busy)
{
    m_view->setRateSwitchBusy(busy);
}

// Sets the state of inputs 1/2 and leaves that of inputs 3/4 as it was;
// setStereoRecordingStateR4() sets both.
void MainParameterSettingWidget::setStereoRecordingState(bool recording)
{
    m_view->setRecording12(recording);
}

void MainParameterSettingWidget::setStereoRecordingStateR4(bool recording12, bool recording34)
{
    m_view->setRecording12(recording12);
    m_view->setRecording34(recording34);
}

void MainParameterSettingWidget::setFirmwareUpdateAvailable(bool available)
{
    m_view->setFirmwareUpdateAvailable(available);
}

}  // namespace Panelkit
