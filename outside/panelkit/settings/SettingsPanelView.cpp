/*
 * Builds a device settings panel and keeps its widgets in step with a small set of remembered
 * values. The constructor creates the widgets, mostly without text, and a final retranslate()
 * fills them in. After that each setter stores what it is given and calls the show function that
 * redraws the part concerned, so a redraw needs nothing but the members. User choices go the other
 * way: they are written to m_info first and then emitted as signals. Firmware versions take a
 * third path, arriving as raw device reports that are parsed, shown and passed on.
 */
#include "settings/SettingsPanelView.h"

#include "common/LanguageState.h"
#include "common/PanelStyle.h"
#include "common/PanelTexts.h"
#include "common/PanelkitSettings.h"
#include "settings/FirmwareReplyReader.h"

#include "portwire/KelvoHIDManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace Panelkit {

namespace {

// Takes a plain int so that the ids kept in m_captions and the results of conditional expressions
// can be passed without a cast at each call.
QString tx(int id)
{
    return PanelTexts::text(static_cast<PanelTexts::Id>(id));
}

QString rateText(double rate)
{
    return QStringLiteral("%1 kHz").arg(QString::number(rate / 1000.0, 'g', 6));
}

// Qt does not restyle a widget by itself when a dynamic property changes, so the style is
// refreshed here, and only when the state really differs. On the first call the property is unset
// and reads as an empty string, so the first state is applied too.
void setState(QLabel* label, const QString& text, const char* state)
{
    label->setText(text);
    if (label->property("state").toString() != QLatin1String(state)) {
        label->setProperty("state", QString::fromLatin1(state));
        PanelStyle::refresh(label);
    }
}

// Returns a frame without a parent; the caller must add it to a layout, which then gives it one.
// The grid belongs to the frame and comes back through the pointer, ready for rows. Column 1 takes
// the spare width, so captions stay narrow and values stretch.
QFrame* card(QGridLayout** grid)
{
    auto* frame = new QFrame;
    frame->setProperty("role", QStringLiteral("card"));
    *grid = new QGridLayout(frame);
    (*grid)->setContentsMargins(12, 8, 12, 8);
    (*grid)->setHorizontalSpacing(16);
    (*grid)->setVerticalSpacing(6);
    (*grid)->setColumnStretch(1, 1);
    return frame;
}

}  // namespace

SettingsPanelView::SettingsPanelView(QWidget* parent)
    : QWidget(parent)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 16);
    root->setSpacing(8);

    auto* header = new QHBoxLayout;
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setProperty("role", QStringLiteral("title"));
    m_close = new QToolButton;
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setText(QStringLiteral("×"));
    m_close->setAutoRaise(true);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_close);
    root->addLayout(header);

    // One pointer serves all cards: each card(&grid) call points it at a new grid, so rows must be
    // added before the next card is made.
    QGridLayout* grid = nullptr;
    root->addWidget(card(&grid));
    m_deviceName = value("deviceNameLabel");
    m_deviceModel = value("deviceModelLabel");
    grid->addWidget(caption(PanelTexts::Device), 0, 0);
    grid->addWidget(m_deviceName, 0, 1);
    grid->addWidget(caption(PanelTexts::Model), 1, 0);
    grid->addWidget(m_deviceModel, 1, 1);

    root->addWidget(section(PanelTexts::AudioSection));
    root->addWidget(card(&grid));
    m_rates = new QComboBox;
    m_rates->setObjectName(QStringLiteral("sampleRateCombo"));
    m_sizes = new QComboBox;
    m_sizes->setObjectName(QStringLiteral("bufferSizeCombo"));
    m_latency = value("latencyLabel");
    m_busy = value("busyLabel");
    m_showLatency = new QCheckBox;
    m_showLatency->setObjectName(QStringLiteral("latencyDisplaySwitch"));
    m_safeMode = new QCheckBox;
    m_safeMode->setObjectName(QStringLiteral("safeModeSwitch"));
    m_bind = new QCheckBox;
    m_bind->setObjectName(QStringLiteral("stereoBindSwitch"));
    grid->addWidget(caption(PanelTexts::SampleRate), 0, 0);
    grid->addWidget(m_rates, 0, 1);
    grid->addWidget(caption(PanelTexts::BufferSize), 1, 0);
    grid->addWidget(m_sizes, 1, 1);
    grid->addWidget(caption(PanelTexts::BufferLatency), 2, 0);
    grid->addWidget(m_latency, 2, 1);
    grid->addWidget(m_busy, 3, 0, 1, 2);
    grid->addWidget(m_showLatency, 4, 0, 1, 2);
    grid->addWidget(m_safeMode, 5, 0, 1, 2);
    grid->addWidget(m_bind, 6, 0, 1, 2);

    root->addWidget(section(PanelTexts::MonitorSection));
    root->addWidget(card(&grid));
    m_micMonitor = value("micMonitorState");
    m_otgMonitor = value("otgMonitorState");
    m_micToOtg = value("micToOtgState");
    grid->addWidget(caption(PanelTexts::MicMonitor), 0, 0);
    grid->addWidget(m_micMonitor, 0, 1);
    grid->addWidget(caption(PanelTexts::OtgMonitorVolume), 1, 0);
    grid->addWidget(m_otgMonitor, 1, 1);
    grid->addWidget(caption(PanelTexts::MicToOtgRecording), 2, 0);
    grid->addWidget(m_micToOtg, 2, 1);

    root->addWidget(section(PanelTexts::RecordingSection));
    root->addWidget(card(&grid));
    m_recording12 = value("recording12State");
    m_recording34 = value("recording34State");
    grid->addWidget(caption(PanelTexts::Inputs12), 0, 0);
    grid->addWidget(m_recording12, 0, 1);
    grid->addWidget(caption(PanelTexts::Inputs34), 1, 0);
    grid->addWidget(m_recording34, 1, 1);

    root->addWidget(section(PanelTexts::FirmwareSection));
    root->addWidget(card(&grid));
    m_pcVersion = value("pcFirmwareLabel");
    m_otgVersion = value("otgFirmwareLabel");
    grid->addWidget(caption(PanelTexts::PcFirmware), 0, 0);
    grid->addWidget(m_pcVersion, 0, 1);
    grid->addWidget(caption(PanelTexts::OtgFirmware), 1, 0);
    grid->addWidget(m_otgVersion, 1, 1);
    m_firmwareUpdate = new QPushButton;
    m_firmwareUpdate->setObjectName(QStringLiteral("firmwareUpdateButton"));
    // Matches the initial m_firmwareUpdateAvailable, so showFirmwareUpdate() restyles the button
    // only once the flag really changes.
    m_firmwareUpdate->setProperty("updateAvailable", false);
    grid->addWidget(m_firmwareUpdate, 2, 0, 1, 2);
    root->addStretch(1);

    connect(m_close, &QToolButton::clicked, this, &SettingsPanelView::closeRequested);
    connect(m_firmwareUpdate, &QPushButton::clicked, this, [this] {
        qDebug() << "[Panelkit] firmware update asked for";
        emit firmwareUpdateRequested();
    });
    // activated and clicked come from the user only, never from the setters.
    connect(m_rates, &QComboBox::activated, this, &SettingsPanelView::onRateActivated);
    connect(m_sizes, &QComboBox::activated, this, &SettingsPanelView::onSizeActivated);
    connect(m_showLatency, &QCheckBox::clicked, this, [this](bool on) {
        // The choice is stored before it is emitted, because showInfo() sets the box from m_info;
        // a language switch would otherwise put back the old value.
        m_info.showLatency = on;
        PanelkitSettings::setLatencyDisplay(on);
        qDebug() << "[Panelkit] latency display" << on;
        emit ASIOLatencyStatusChanged(on);
    });
    connect(m_safeMode, &QCheckBox::clicked, this, [this](bool on) {
        m_info.safeMode = on;
        qDebug() << "[Panelkit] safe mode" << on;
        emit safeModeStatusChanged(on);
    });
    connect(m_bind, &QCheckBox::clicked, this, [this](bool on) {
        m_info.bind = on;
        qDebug() << "[Panelkit] stereo bind" << on;
        emit stereoBindStatusChanged(on);
    });

    // Replies arrive on libPortwire's receive thread; they are read here, on
    // the GUI thread.
    connect(Portwire::KelvoHIDManager::instance(), &Portwire::KelvoHIDManager::blockReceiveData, this,
            &SettingsPanelView::onDeviceReply, Qt::QueuedConnection);

    LanguageState::follow(this);
    // Must come last: it writes to the widgets made above and walks the captions collected while
    // building.
    retranslate();
}

// Creates an empty label and remembers it with its text id; retranslate() supplies the text now
// and after a language change. The list holds bare pointers, so a caption must live as long as the
// view.
QLabel* SettingsPanelView::caption(int textId)
{
    auto* label = new QLabel;
    label->setProperty("role", QStringLiteral("caption"));
    m_captions.append({label, textId});
    return label;
}

// Shares the list with caption(), so headings are translated in the same loop; only the style role
// differs.
QLabel* SettingsPanelView::section(int textId)
{
    auto* label = new QLabel;
    label->setProperty("role", QStringLiteral("section"));
    m_captions.append({label, textId});
    return label;
}

// Not entered in m_captions, because the text of such a label depends on state and is written by
// the show functions.
QLabel* SettingsPanelView::value(const char* objectName)
{
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(objectName));
    label->setProperty("role", QStringLiteral("value"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Names and versions come from the device: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Going from "A" to "B", or from "A" to an empty name, clears both versions. Going from an empty
// name to "B" keeps them, and so does setting "A" again. Clearing changes only the display and
// emits nothing.
void SettingsPanelView::setDeviceName(const QString& name)
{
    if (name != m_name && !m_name.isEmpty()) {
        // The versions shown belonged to the device before. Before the first
        // name there was no device before: what came in meanwhile is the
        // named device's own (its replies can come before its name does).
        m_pcVersionText.clear();
        m_otgVersionText.clear();
        showVersions();
    }
    m_name = name;
    showDevice();
}

// 0 is kept and every other number becomes 1, so showDevice() has just two cases to tell apart.
void SettingsPanelView::setDeviceModel(int model)
{
    m_model = model == 0 ? 0 : 1;
    showDevice();
}

// Replaces the whole record, including choices the user has made since the last map, so the new
// map decides what is shown as current.
void SettingsPanelView::setDeviceInfo(const QVariantMap& map)
{
    m_info = DeviceInfo::fromMap(map);
    showInfo();
}

void SettingsPanelView::setMicMonitor(bool on)
{
    m_micMonitorOn = on;
    showStates();
}

void SettingsPanelView::setOtgMonitorVolume(int percent)
{
    m_otgMonitorPercent = percent;
    showStates();
}

void SettingsPanelView::setMicToOtgVolume(int percent)
{
    m_micToOtgPercent = percent;
    showStates();
}

// Goes through showInfo() because being busy affects both the notice and whether the rate and size
// boxes can be used.
void SettingsPanelView::setRateSwitchBusy(bool busy)
{
    m_busyNow = busy;
    showInfo();
}

void SettingsPanelView::setRecording12(bool recording)
{
    m_recording12On = recording;
    showStates();
}

void SettingsPanelView::setRecording34(bool recording)
{
    m_recording34On = recording;
    showStates();
}

void SettingsPanelView::setFirmwareUpdateAvailable(bool available)
{
    m_firmwareUpdateAvailable = available;
    showFirmwareUpdate();
}

// A language change arrives as an event; the base class still gets every event afterwards.
void SettingsPanelView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Sets the fixed texts directly and calls the show functions for those that mix translated words
// with state. The stereo bind box is missing here because its text contains the two aliases and is
// written by showInfo().
void SettingsPanelView::retranslate()
{
    m_title->setText(tx(PanelTexts::PanelTitle));
    m_close->setToolTip(tx(PanelTexts::Close));
    for (const auto& [label, id] : m_captions)
        label->setText(tx(id));
    m_showLatency->setText(tx(PanelTexts::ShowLatency));
    m_safeMode->setText(tx(PanelTexts::SafeMode));
    showDevice();
    showInfo();
    showStates();
    showVersions();
    showFirmwareUpdate();
}

// The model is shown only together with a name. m_model starts at 1, so without this check the
// panel would read "R2" with no device named.
void SettingsPanelView::showDevice()
{
    m_deviceName->setText(m_name.isEmpty() ? tx(PanelTexts::NoDevice) : m_name);
    m_deviceModel->setText(m_name.isEmpty() ? QStringLiteral("—") : (m_model == 0 ? QStringLiteral("R1") : QStringLiteral("R2")));
}

// Rebuilds both lists from m_info and then sets the switches, the enabled states, the busy notice
// and the latency. It can be called at any time, as it reads only members.
void SettingsPanelView::showInfo()
{
    {
        // Clearing and refilling a combo box changes its current index several times; the blockers
        // keep that from anyone listening. They end with this inner block, so signals work again
        // before the rest runs.
        const QSignalBlocker blockRates(m_rates);
        const QSignalBlocker blockSizes(m_sizes);
        // Without a current value nothing is shown as chosen.
        m_rates->clear();
        // -1 means no selection. It has to be set explicitly after filling, since a combo box
        // selects the first item added to an empty list by itself.
        int current = -1;
        for (double r : m_info.rates) {
            // The number itself travels as item data; onRateActivated() reads that and never
            // parses the visible text.
            m_rates->addItem(rateText(r), r);
            // Rates are doubles, so they count as equal within half a hertz: 44099.8 still selects
            // the 44100 entry.
            if (std::abs(r - m_info.currentRate) < 0.5)
                current = m_rates->count() - 1;
        }
        m_rates->setCurrentIndex(current);
        m_sizes->clear();
        current = -1;
        for (int s : m_info.sizes) {
            m_sizes->addItem(tx(PanelTexts::Samples).arg(s), s);
            if (s == m_info.preferredSize)
                current = m_sizes->count() - 1;
        }
        m_sizes->setCurrentIndex(current);
        m_showLatency->setChecked(m_info.showLatency);
        m_safeMode->setChecked(m_info.safeMode);
        m_bind->setChecked(m_info.bind);
    }
    // The two-argument arg() fills both places in one pass, so an alias that itself contains "%2"
    // is shown as it is. Two chained calls would replace it.
    m_bind->setText(tx(PanelTexts::StereoBind).arg(m_info.alias1, m_info.alias2));
    // While a rate switch is running, rate and size are locked; the switches below need only a
    // present device.
    const bool choosable = m_info.present && !m_busyNow;
    m_rates->setEnabled(choosable);
    m_sizes->setEnabled(choosable);
    m_showLatency->setEnabled(m_info.present);
    m_safeMode->setEnabled(m_info.present);
    m_bind->setEnabled(m_info.present);
    m_busy->setVisible(m_busyNow);
    setState(m_busy, tx(PanelTexts::Switching), "busy");
    showLatency();
}

// A result of zero or less is shown as a dash. Otherwise two decimals are kept, so 5.3333 becomes
// "5.33".
void SettingsPanelView::showLatency()
{
    const double ms = m_info.bufferLatencyMs();
    m_latency->setText(ms > 0 ? tx(PanelTexts::Milliseconds).arg(ms, 0, 'f', 2) : QStringLiteral("—"));
}

// Redraws all five labels whichever value changed; setState() restyles only those whose state
// differs. A volume of 0 percent counts as "off", 1 and above as "on", and a running recording has
// its own state, "active".
void SettingsPanelView::showStates()
{
    setState(m_micMonitor, tx(m_micMonitorOn ? PanelTexts::On : PanelTexts::Off), m_micMonitorOn ? "on" : "off");
    setState(m_otgMonitor, tx(PanelTexts::Percent).arg(m_otgMonitorPercent), m_otgMonitorPercent > 0 ? "on" : "off");
    setState(m_micToOtg, tx(PanelTexts::Percent).arg(m_micToOtgPercent), m_micToOtgPercent > 0 ? "on" : "off");
    setState(m_recording12, tx(m_recording12On ? PanelTexts::Recording : PanelTexts::Idle),
             m_recording12On ? "active" : "off");
    setState(m_recording34, tx(m_recording34On ? PanelTexts::Recording : PanelTexts::Idle),
             m_recording34On ? "active" : "off");
}

// An empty text stands for a version not yet received, or cleared by setDeviceName().
void SettingsPanelView::showVersions()
{
    m_pcVersion->setText(m_pcVersionText.isEmpty() ? tx(PanelTexts::Unknown) : m_pcVersionText);
    m_otgVersion->setText(m_otgVersionText.isEmpty() ? tx(PanelTexts::Unknown) : m_otgVersionText);
}

void SettingsPanelView::showFirmwareUpdate()
{
    const bool marked = m_firmwareUpdateAvailable;
    m_firmwareUpdate->setText(tx(marked ? PanelTexts::FirmwareUpdateNew : PanelTexts::FirmwareUpdate));
    m_firmwareUpdate->setToolTip(tx(marked ? PanelTexts::FirmwareUpdateNewTip : PanelTexts::FirmwareUpdateTip));
    if (m_firmwareUpdate->property("updateAvailable").toBool() != marked) {
        m_firmwareUpdate->setProperty("updateAvailable", marked);
        PanelStyle::refresh(m_firmwareUpdate);
    }
}

// An entry without data converts to 0 and is dropped, as is choosing the current rate again. With
// 48000 current, picking 96000 emits once, and picking 96000 a second time does nothing.
void SettingsPanelView::onRateActivated(int index)
{
    const double rate = m_rates->itemData(index).toDouble();
    if (rate <= 0 || std::abs(rate - m_info.currentRate) < 0.5)
        return;
    // Updated before the signal goes out, so the latency and any later showInfo() already use the
    // new rate.
    m_info.currentRate = rate;
    showLatency();
    qDebug() << "[Panelkit] sample rate chosen" << rate;
    emit samplingRateChanged(rate);
}

// Works like onRateActivated(), but sizes are whole numbers and are compared exactly.
void SettingsPanelView::onSizeActivated(int index)
{
    const int size = m_sizes->itemData(index).toInt();
    if (size <= 0 || size == m_info.preferredSize)
        return;
    m_info.preferredSize = size;
    showLatency();
    qDebug() << "[Panelkit] buffer size chosen" << size;
    emit ASIOBufferMapChanged(size);
}

// Sees every block the HID manager reports, so reports the reader does not recognise as a version
// are dropped silently. The text is stored and shown before the signal, and this works even while
// no device name is set.
void SettingsPanelView::onDeviceReply(const QByteArray& report)
{
    const auto version = FirmwareReplyReader::read(report);
    if (!version)
        return;
    // Every reply is reported, also an unchanged one: the host forgets the
    // version when the device comes back and waits for a new report.
    if (version->port == FirmwareReplyReader::Port::Pc) {
        m_pcVersionText = version->text;
        showVersions();
        qDebug() << "[Panelkit] PC firmware" << version->text;
        emit pcFirmwareVersionChanged(version->text);
    } else {
        m_otgVersionText = version->text;
        showVersions();
        qDebug() << "[Panelkit] OTG firmware" << version->text;
        emit otgFirmwareVersionChanged(version->text);
    }
}

}  // namespace Panelkit
