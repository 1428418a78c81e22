/*
 * Wraps a SoundPadView in the widget the host embeds. Calls from the host go straight to the view
 * and the view's signals are passed on under the same names, so this class keeps no state of its
 * own beyond the pointer. Drags and drops also land here and are handed on in the view's
 * coordinates.
 */
#include "outside/panelkit.h"

#include "common/PanelStyle.h"
#include "soundpad/SoundPadView.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QVBoxLayout>

namespace Panelkit {

MainSoundPadWidget::MainSoundPadWidget(QWidget* parent)
    : QWidget(parent)
    , m_view(new SoundPadView(this))
{
    setObjectName(QStringLiteral("panelkitRoot"));
    PanelStyle::apply(this);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // Signals are connected to signals, so the arguments pass through unchanged and no slot is
    // needed in between.
    connect(m_view, &SoundPadView::streamVolumeChanged, this, &MainSoundPadWidget::streamVolumeChanged);
    connect(m_view, &SoundPadView::chatVolumeChanged, this, &MainSoundPadWidget::chatVolumeChanged);
    connect(m_view, &SoundPadView::streamStatusChanged, this, &MainSoundPadWidget::streamStatusChanged);
    connect(m_view, &SoundPadView::chatStatusChanged, this, &MainSoundPadWidget::chatStatusChanged);
    connect(m_view, &SoundPadView::muteStatusChanged, this, &MainSoundPadWidget::muteStatusChanged);
    connect(m_view, &SoundPadView::presetDialogOpening, this, &MainSoundPadWidget::presetDialogOpening);
    connect(m_view, &SoundPadView::presetDialogClosed, this, &MainSoundPadWidget::presetDialogClosed);

    setMinimumSize(300, 380);
    resize(384, 520);
}

MainSoundPadWidget::~MainSoundPadWidget() = default;

void MainSoundPadWidget::setLeftLevel(double level)
{
    m_view->setLeftLevel(level);
}

void MainSoundPadWidget::setRightLevel(double level)
{
    m_view->setRightLevel(level);
}

void MainSoundPadWidget::setStreamVolume(int volume)
{
    m_view->setStreamVolume(volume);
}

void MainSoundPadWidget::setChatVolume(int volume)
{
    m_view->setChatVolume(volume);
}

// Despite the neutral name, true means muted; the same holds for the chat and sound mute setters.
void MainSoundPadWidget::setStreamStatus(bool muted)
{
    m_view->setStreamMuted(muted);
}

void MainSoundPadWidget::setChatStatus(bool muted)
{
    m_view->setChatMuted(muted);
}

void MainSoundPadWidget::setSoundMuteStatus(bool muted)
{
    m_view->setPadMuted(muted);
}

void MainSoundPadWidget::setVolumeLinkStatus(bool linked)
{
    m_view->setVolumeLinked(linked);
}

// Hidden here means masked: the call does not hide this widget.
void MainSoundPadWidget::setSoundPadHideStatus(bool hidden)
{
    m_view->setMasked(hidden);
}

void MainSoundPadWidget::endCurrentState()
{
    m_view->endInteraction();
}

void MainSoundPadWidget::closePresetDialog()
{
    m_view->closePresetDialog();
}

// The host forwards its window's drags here with an empty mime data on enter
// and move, so they are accepted whatever they carry; the drop decides.
void MainSoundPadWidget::dragEnterEvent(QDragEnterEvent* event)
{
    event->acceptProposedAction();
    // Event positions are relative to this widget, while the view expects its own coordinates.
    // Zero margins make the two agree in the plain layout, but mapping keeps this right if the
    // layout changes.
    m_view->dragAt(m_view->mapFrom(this, event->position().toPoint()));
}

void MainSoundPadWidget::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
    m_view->dragAt(m_view->mapFrom(this, event->position().toPoint()));
}

void MainSoundPadWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    // No drop follows a drag that leaves, so the view is told here that the drag is over.
    m_view->endDrag();
    event->accept();
}

void MainSoundPadWidget::dropEvent(QDropEvent* event)
{
    // Without mime data the list is empty, and the view still gets to answer.
    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    // The view's answer decides the event, so the source of the drag learns whether the drop was
    // taken.
    if (m_view->dropAt(m_view->mapFrom(this, event->position().toPoint()), urls))
        event->acceptProposedAction();
    else
        event->ignore();
}

}  // namespace Panelkit
