/*
 * Runs the sound pad's screen: a grid of clip pads, a small mixer and a cover that blocks input. A
 * file from a drop or the preset dialog goes through loadFile to a decoder, and onDecoded hands
 * the samples to PcmPort and makes the pad playable. Each PadButton's state is the record that
 * clicks, drops and polling act on, so it must change together with the calls to PcmPort. While a
 * pad plays, a timer copies its progress to the button. Host values enter through setters that
 * block or avoid the signals user actions send, which keeps the two from echoing each other.
 */
#include "soundpad/SoundPadView.h"

#include "common/LanguageState.h"
#include "common/PanelStyle.h"
#include "common/PanelTexts.h"
#include "common/PanelkitSettings.h"
#include "common/PcmPort.h"
#include "soundpad/LevelMeter.h"
#include "soundpad/PresetDialog.h"

#include "IdleTrim.h"

#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Panelkit {

namespace {

// Milliseconds between progress updates, so a playing pad is redrawn up to 25 times a second.
constexpr int kPollMs = 40;

// The object name is how the slider can be found from outside. The range matches the 0 to 100 to
// which the volume setters clamp.
QSlider* volumeSlider(const char* name)
{
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setRange(0, 100);
    slider->setPageStep(10);
    return slider;
}

// Being checkable, the button flips before clicked is emitted, so handlers receive the new state.
QPushButton* toggle(const char* name)
{
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setCheckable(true);
    return button;
}

QLabel* caption()
{
    auto* label = new QLabel;
    label->setProperty("role", QStringLiteral("caption"));
    return label;
}

}  // namespace

// Builds the widgets first, then fills in the saved volumes, and connects the controls last. All
// input widgets sit in m_content, so disabling that one widget disables them together.
SoundPadView::SoundPadView(QWidget* parent)
    : QWidget(parent)
    , m_content(new QWidget(this))
    , m_poll(new QTimer(this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_content);

    auto* root = new QVBoxLayout(m_content);
    root->setContentsMargins(12, 10, 12, 12);
    root->setSpacing(8);

    auto* header = new QHBoxLayout;
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("padTitleLabel"));
    m_title->setProperty("role", QStringLiteral("title"));
    m_stopAll = new QPushButton;
    m_stopAll->setObjectName(QStringLiteral("stopAllButton"));
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_stopAll);
    root->addLayout(header);

    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    for (int i = 0; i < PadCount; ++i) {
        auto* button = new PadButton(i);
        m_pads[i].button = button;
        // Two columns, filled row by row: pad 5 goes to row 2, column 1.
        grid->addWidget(button, i / 2, i % 2);
        connect(button, &PadButton::clicked, this, [this, i] { onPadClicked(i); });
        connect(button->settingsButton(), &QToolButton::clicked, this, [this, i] { openPreset(i); });
    }
    root->addLayout(grid, 1);

    auto* mixer = new QFrame;
    mixer->setProperty("role", QStringLiteral("card"));
    auto* controls = new QGridLayout(mixer);
    controls->setContentsMargins(10, 8, 10, 8);
    controls->setHorizontalSpacing(8);
    controls->setVerticalSpacing(6);
    controls->setColumnStretch(2, 1);
    m_streamCaption = caption();
    m_chatCaption = caption();
    m_levelCaption = caption();
    m_streamMute = toggle("streamMuteButton");
    m_chatMute = toggle("chatMuteButton");
    m_padMute = toggle("soundMuteButton");
    m_streamVolume = volumeSlider("streamVolumeSlider");
    m_chatVolume = volumeSlider("chatVolumeSlider");
    m_streamValue = new QLabel;
    m_streamValue->setObjectName(QStringLiteral("streamVolumeValue"));
    m_chatValue = new QLabel;
    m_chatValue->setObjectName(QStringLiteral("chatVolumeValue"));
    for (QLabel* v : {m_streamValue, m_chatValue}) {
        v->setMinimumWidth(28);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    m_linked = new QLabel;
    m_linked->setObjectName(QStringLiteral("volumeLinkIndicator"));
    m_linked->setProperty("state", QStringLiteral("on"));
    m_left = new LevelMeter;
    m_left->setObjectName(QStringLiteral("leftLevelMeter"));
    m_right = new LevelMeter;
    m_right->setObjectName(QStringLiteral("rightLevelMeter"));

    controls->addWidget(m_streamCaption, 0, 0);
    controls->addWidget(m_streamMute, 0, 1);
    controls->addWidget(m_streamVolume, 0, 2);
    controls->addWidget(m_streamValue, 0, 3);
    controls->addWidget(m_chatCaption, 1, 0);
    controls->addWidget(m_chatMute, 1, 1);
    controls->addWidget(m_chatVolume, 1, 2);
    controls->addWidget(m_chatValue, 1, 3);
    auto* meters = new QVBoxLayout;
    meters->setSpacing(3);
    meters->addWidget(m_left);
    meters->addWidget(m_right);
    controls->addWidget(m_levelCaption, 2, 0);
    controls->addLayout(meters, 2, 1, 1, 3);
    controls->addWidget(m_padMute, 3, 0, 1, 2);
    controls->addWidget(m_linked, 3, 2, 1, 2);
    root->addWidget(mixer);

    // A child of the view and not of m_content, so it stays enabled when the content is disabled.
    // It is in no layout, so its size is set by hand in setMasked and resizeEvent.
    m_mask = new QLabel(this);
    m_mask->setObjectName(QStringLiteral("maskOverlay"));
    m_mask->setAlignment(Qt::AlignCenter);
    m_mask->hide();

    // The volumes the user set last; the host sends the mixer's own when it
    // has them.
    setStreamVolume(PanelkitSettings::streamVolume());
    setChatVolume(PanelkitSettings::chatVolume());
    m_linked->setVisible(false);

    // valueChanged and clicked reach these only from the user: the setters
    // block the controls' signals.
    connect(m_streamVolume, &QSlider::valueChanged, this, [this](int v) { onUserVolume(true, v); });
    connect(m_chatVolume, &QSlider::valueChanged, this, [this](int v) { onUserVolume(false, v); });
    connect(m_streamVolume, &QSlider::sliderReleased, this, &SoundPadView::saveVolumes);
    connect(m_chatVolume, &QSlider::sliderReleased, this, &SoundPadView::saveVolumes);
    connect(m_streamMute, &QPushButton::clicked, this, [this](bool muted) { emit streamStatusChanged(muted); });
    connect(m_chatMute, &QPushButton::clicked, this, [this](bool muted) { emit chatStatusChanged(muted); });
    connect(m_padMute, &QPushButton::clicked, this, [this](bool muted) {
        PanelkitSettings::setSoundMute(muted);
        emit muteStatusChanged(muted);
    });
    connect(m_stopAll, &QPushButton::clicked, this, &SoundPadView::stopAll);

    m_poll->setObjectName(QStringLiteral("padPollTimer"));
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, &SoundPadView::poll);

    LanguageState::follow(this);
    retranslate();
}

// The dialog has no parent to delete it and keeps a pointer to this view, so it must go while the
// view still exists.
SoundPadView::~SoundPadView()
{
    for (int i = 0; i < PadCount; ++i)
        dropDecoder(i);
    delete m_dialog;
}

// ---- setters from the host ----

void SoundPadView::setLeftLevel(double level)
{
    m_left->setLevel(level);
}

void SoundPadView::setRightLevel(double level)
{
    m_right->setLevel(level);
}

// Clamps what the host sends, so 130 becomes 100. m_streamLast follows, so the user's next linked
// step starts from the host's value. Nothing is saved here: only the user's own moves are stored.
void SoundPadView::setStreamVolume(int volume)
{
    const QSignalBlocker block(m_streamVolume);
    m_streamVolume->setValue(std::clamp(volume, 0, 100));
    m_streamLast = m_streamVolume->value();
    m_streamValue->setNum(m_streamLast);
}

void SoundPadView::setChatVolume(int volume)
{
    const QSignalBlocker block(m_chatVolume);
    m_chatVolume->setValue(std::clamp(volume, 0, 100));
    m_chatLast = m_chatVolume->value();
    m_chatValue->setNum(m_chatLast);
}

// setChecked emits toggled but not clicked, so no signal blocker is needed to keep this from being
// reported back to the host. The other two mute setters rely on the same.
void SoundPadView::setStreamMuted(bool muted)
{
    m_streamMute->setChecked(muted);
}

void SoundPadView::setChatMuted(bool muted)
{
    m_chatMute->setChecked(muted);
}

void SoundPadView::setPadMuted(bool muted)
{
    m_padMute->setChecked(muted);
}

void SoundPadView::setVolumeLinked(bool linked)
{
    m_link = linked;
    m_linked->setVisible(linked);
}

// The interaction is ended before the content is disabled, so no pad stays pressed and no slider
// stays held under the cover. raise puts the cover above anything added to the view later.
void SoundPadView::setMasked(bool masked)
{
    if (masked) {
        endInteraction();
        // The dialog belongs to the pad, which takes no input while covered.
        closePresetDialog();
    }
    m_content->setEnabled(!masked);
    m_mask->setGeometry(rect());
    m_mask->setVisible(masked);
    m_mask->raise();
}

// Drops whatever the user has half done. setDown(false) releases a pad without a click, so nothing
// starts playing. A slider held at that moment has not stored its value yet, so it is saved here.
void SoundPadView::endInteraction()
{
    endDrag();
    for (Pad& pad : m_pads)
        pad.button->setDown(false);
    for (QSlider* slider : {m_streamVolume, m_chatVolume}) {
        if (slider->isSliderDown()) {
            slider->setSliderDown(false);
            saveVolumes();
        }
    }
}

// A hidden dialog is left alone, so presetDialogClosed is not sent for a dialog that was not open.
// reject emits finished, which openPreset connects to that signal.
void SoundPadView::closePresetDialog()
{
    if (m_dialog && m_dialog->isVisible())
        m_dialog->reject();
}

// ---- drag and drop ----

void SoundPadView::dragAt(const QPoint& point)
{
    // -1 equals no pad's index, so a covered view or a point between the pads clears every
    // highlight. Setting all pads each time also clears the one the pointer has just left.
    const int target = m_mask->isVisible() ? -1 : padAt(point);
    for (Pad& pad : m_pads)
        pad.button->setDropTarget(pad.button->index() == target);
}

void SoundPadView::endDrag()
{
    for (Pad& pad : m_pads)
        pad.button->setDropTarget(false);
}

// The pad under the point takes the first file even if it already holds a clip, which is replaced.
// A drop beside the pads uses the first empty one, and is refused if there is none.
bool SoundPadView::dropAt(const QPoint& point, const QList<QUrl>& urls)
{
    endDrag();
    if (m_mask->isVisible())
        return false;
    // Local files only: anything else would make the decoder fetch it. Every
    // one that is there is taken, a folder, a pipe or a device too, so that
    // the pad says why it cannot play it, as it does for one chosen with its
    // "⋯".
    QStringList files;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            files << url.toLocalFile();
    }
    if (files.isEmpty())
        return false;
    int target = padAt(point);
    if (target < 0)
        target = nextEmptyPad(-1);
    if (target < 0)
        return false;
    loadFile(target, files.takeFirst());
    // More files go to the following empty pads, as far as there are any.
    int next = target;
    for (const QString& file : files) {
        next = nextEmptyPad(next);
        if (next < 0)
            break;
        loadFile(next, file);
    }
    return true;
}

// The buttons are nested inside m_content, so their corners are mapped to this view's coordinates
// before comparing. Returns -1 for the gaps and margins.
int SoundPadView::padAt(const QPoint& point) const
{
    for (const Pad& pad : m_pads) {
        const QRect area(pad.button->mapTo(this, QPoint(0, 0)), pad.button->size());
        if (area.contains(point))
            return pad.button->index();
    }
    return -1;
}

// Pass -1 to search from pad 0. loadFile leaves Empty at once, so a pad just given a file is not
// offered again. A failed pad does not count as empty.
int SoundPadView::nextEmptyPad(int after) const
{
    for (int i = after + 1; i < PadCount; ++i) {
        if (m_pads[i].button->state() == PadButton::State::Empty)
            return i;
    }
    return -1;
}

// ---- pads ----

void SoundPadView::onPadClicked(int pad)
{
    Pad& p = m_pads[pad];
    switch (p.button->state()) {
    case PadButton::State::Empty:
    case PadButton::State::Failed:
        openPreset(pad);
        break;
    case PadButton::State::Decoding:
        break;
    case PadButton::State::Ready:
    case PadButton::State::Paused: {
        const bool restart = p.button->state() == PadButton::State::Ready;
        PcmPort::play(pad, p.loop, restart);
        p.button->setState(PadButton::State::Playing);
        m_poll->start();
        break;
    }
    case PadButton::State::Playing:
        PcmPort::pause(pad);
        p.button->setState(PadButton::State::Paused);
        break;
    }
}

// Replaces whatever the pad holds. The state becomes Decoding before the decoder starts, so a
// click meanwhile does nothing. The pad's loop flag is kept and applies to the new clip.
void SoundPadView::loadFile(int pad, const QString& path)
{
    Pad& p = m_pads[pad];
    // A new clip must not start by itself in a voice that was playing.
    if (p.button->state() == PadButton::State::Playing)
        PcmPort::pause(pad);
    dropDecoder(pad);
    p.path = path;
    p.button->setClipName(QFileInfo(path).fileName());
    p.button->setProgress(0);
    p.button->setState(PadButton::State::Decoding);
    if (m_dialog && m_dialog->pad() == pad)
        m_dialog->setClipName(p.button->clipName());
    auto* decoder = new AudioFileDecoder(path, this);
    p.decoder = decoder;
    // Connected before start, so the result cannot be missed. The decoder is captured so that
    // onDecoded can tell whether it is still the pad's current one.
    connect(decoder, &AudioFileDecoder::done, this, [this, pad, decoder] { onDecoded(pad, decoder); });
    qDebug() << "[Panelkit] pad" << pad << "decoding" << path;
    decoder->start();
}

void SoundPadView::onDecoded(int pad, AudioFileDecoder* decoder)
{
    Pad& p = m_pads[pad];
    // Deleted later because this runs inside the decoder's own signal, and its samples and error
    // text are still read below.
    decoder->deleteLater();
    // The decoding's room, its pipeline and the clip the mixer lets go are
    // freed from here on: given back once the loads have stopped coming.
    IdleTrim::shared().request();
    if (p.decoder != decoder)
        return;  // replaced or cleared meanwhile
    p.decoder = nullptr;
    if (!decoder->succeeded()) {
        qWarning() << "[Panelkit] pad" << pad << "cannot load" << p.path << ":" << decoder->errorText();
        // The reason is set before the state that displays it.
        p.button->setFailure(decoder->outcome());
        p.button->setState(PadButton::State::Failed);
        return;
    }
    PcmPort::load(pad, decoder->samples().data(), decoder->frames());
    qDebug() << "[Panelkit] pad" << pad << "loaded" << decoder->frames() << "frames";
    p.button->setState(PadButton::State::Ready);
}

// Stops a playing voice before the state is reset, since poll and stopAll no longer look at the
// pad once it is Empty. Dropping the decoder keeps a load in progress from filling the pad again.
void SoundPadView::clearPad(int pad)
{
    Pad& p = m_pads[pad];
    if (p.button->state() == PadButton::State::Playing)
        PcmPort::pause(pad);
    dropDecoder(pad);
    p.path.clear();
    p.button->setClipName({});
    p.button->setProgress(0);
    p.button->setState(PadButton::State::Empty);
}

// For a pad that is not playing the flag is only stored; the next click passes it to PcmPort.
void SoundPadView::setLoop(int pad, bool loop)
{
    Pad& p = m_pads[pad];
    p.loop = loop;
    // A playing voice takes the new loop flag and goes on where it is.
    if (p.button->state() == PadButton::State::Playing)
        PcmPort::play(pad, loop, false);
}

// Disconnecting first keeps a late done from reaching this view. The pointer is a QPointer, so a
// decoder already deleted reads as null. Calling this for a pad without a decoder does nothing.
void SoundPadView::dropDecoder(int pad)
{
    if (AudioFileDecoder* old = m_pads[pad].decoder) {
        old->disconnect(this);
        old->deleteLater();
        IdleTrim::shared().request();
    }
    m_pads[pad].decoder = nullptr;
}

// One dialog is made at the first opening and reused for every pad. If it is already visible it
// just moves to the new pad, without another presetDialogOpening.
void SoundPadView::openPreset(int pad)
{
    if (!m_dialog) {
        m_dialog = new PresetDialog(this);
        connect(m_dialog, &QDialog::finished, this, [this] { emit presetDialogClosed(); });
        connect(m_dialog, &PresetDialog::fileChosen, this, &SoundPadView::loadFile);
        connect(m_dialog, &PresetDialog::loopChanged, this, &SoundPadView::setLoop);
        connect(m_dialog, &PresetDialog::clearRequested, this, &SoundPadView::clearPad);
    }
    // The host closes its other popups when it hears this, so it comes first.
    if (!m_dialog->isVisible())
        emit presetDialogOpening();
    m_dialog->showFor(pad, m_pads[pad].button->clipName(), m_pads[pad].loop);
}

// Paused pads become Ready too, so their next click starts from the beginning and does not resume.
// Empty, decoding and failed pads keep their state.
void SoundPadView::stopAll()
{
    PcmPort::stopAll();
    for (Pad& p : m_pads) {
        const auto s = p.button->state();
        if (s == PadButton::State::Playing || s == PadButton::State::Paused) {
            p.button->setState(PadButton::State::Ready);
            p.button->setProgress(0);
        }
    }
    m_poll->stop();
}

// Only pads in the Playing state are looked at, so a paused pad keeps the progress it last showed.
// The timer stops itself when none is left, and onPadClicked starts it again.
void SoundPadView::poll()
{
    bool anyPlaying = false;
    for (int i = 0; i < PadCount; ++i) {
        PadButton* b = m_pads[i].button;
        if (b->state() != PadButton::State::Playing)
            continue;
        if (!PcmPort::isPlaying(i)) {
            // The clip ran out (or the mixer stopped it): ready to play again.
            b->setState(PadButton::State::Ready);
            b->setProgress(0);
            continue;
        }
        anyPlaying = true;
        b->setProgress(PcmPort::progress(i));
    }
    if (!anyPlaying)
        m_poll->stop();
}

// ---- volumes ----

void SoundPadView::onUserVolume(bool stream, int volume)
{
    QSlider* moved = stream ? m_streamVolume : m_chatVolume;
    QSlider* other = stream ? m_chatVolume : m_streamVolume;
    QLabel* movedValue = stream ? m_streamValue : m_chatValue;
    QLabel* otherValue = stream ? m_chatValue : m_streamValue;
    int& last = stream ? m_streamLast : m_chatLast;
    int& otherLast = stream ? m_chatLast : m_streamLast;
    // The old value must be read before last is overwritten, or the linked step would always be 0.
    const int before = last;
    last = volume;
    movedValue->setNum(volume);
    if (stream)
        emit streamVolumeChanged(volume);
    else
        emit chatVolumeChanged(volume);
    if (m_link) {
        // Linked volumes move together by the same step.
        const int follow = std::clamp(other->value() + (volume - before), 0, 100);
        if (follow != other->value()) {
            {
                // Without the blocker the other slider would call this method again and push its
                // step back to the first. The label, the last value and the signal are therefore
                // handled by hand below.
                const QSignalBlocker block(other);
                other->setValue(follow);
            }
            otherValue->setNum(follow);
            otherLast = follow;
            if (stream)
                emit chatVolumeChanged(follow);
            else
                emit streamVolumeChanged(follow);
        }
    }
    // During a drag this runs for many values, so saving waits for sliderReleased. Keyboard and
    // wheel moves do not hold the slider down and are saved at once.
    if (!moved->isSliderDown())
        saveVolumes();
}

// Stores both volumes whichever slider moved, because a linked move changes both.
void SoundPadView::saveVolumes()
{
    PanelkitSettings::setStreamVolume(m_streamVolume->value());
    PanelkitSettings::setChatVolume(m_chatVolume->value());
}

// ---- look ----

void SoundPadView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Keeps the cover over the whole view, also while hidden, so it has the right size when shown.
void SoundPadView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_mask->setGeometry(rect());
}

// Runs at the end of the constructor and on each language change. The dialog may not exist yet, as
// it is made at its first opening.
void SoundPadView::retranslate()
{
    m_title->setText(PanelTexts::text(PanelTexts::PadTitle));
    m_stopAll->setText(PanelTexts::text(PanelTexts::StopAll));
    m_streamCaption->setText(PanelTexts::text(PanelTexts::Stream));
    m_chatCaption->setText(PanelTexts::text(PanelTexts::Chat));
    m_levelCaption->setText(PanelTexts::text(PanelTexts::Levels));
    m_streamMute->setText(PanelTexts::text(PanelTexts::Mute));
    m_chatMute->setText(PanelTexts::text(PanelTexts::Mute));
    m_padMute->setText(PanelTexts::text(PanelTexts::MutePad));
    m_linked->setText(PanelTexts::text(PanelTexts::Linked));
    m_mask->setText(PanelTexts::text(PanelTexts::PadUnavailable));
    for (Pad& p : m_pads)
        p.button->retranslate();
    if (m_dialog)
        m_dialog->retranslate();
}

}  // namespace Panelkit
