/*
 * Builds a custom-drawn top-level window around a native container for a plug-in's editor, and
 * handles its moving, resizing and close requests itself. A press on a resize grip is handed to
 * the window, which grabs the mouse, works out each new geometry from the drag's start and lets
 * resizeEvent fit the container and report the new editor size. Title-bar events arrive through an
 * event filter, which first asks the window system to do the move and otherwise follows the cursor
 * by hand. Closing only emits a signal, so the receiver decides what happens to the window.
 */
#include "VstEditorHostWidget.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// An edge or corner strip that only starts a resize. It keeps no drag state: the press passes its
// edges and the global position to the host window, whose mouse grab then receives the motions and
// the release.
class ResizeEdgeHandle : public QWidget
{
public:
    ResizeEdgeHandle(VstEditorHostWidget* host, Qt::Edges edges, QWidget* parent)
        : QWidget(parent), m_host(host), m_edges(edges)
    {
        // The embedding container is a native window, and a non-native sibling could not be
        // stacked above it, so each grip needs a native window of its own.
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(false);
        // Corners are matched as exact pairs before the single-edge test below, since a corner
        // also contains a left or right flag and would otherwise get the horizontal cursor.
        const bool tlbr = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        const bool trbl = edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge);
        if (tlbr)
            setCursor(Qt::SizeFDiagCursor);
        else if (trbl)
            setCursor(Qt::SizeBDiagCursor);
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            setCursor(Qt::SizeHorCursor);
        else
            setCursor(Qt::SizeVerCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        m_host->beginEdgeResize(m_edges, event->globalPosition().toPoint());
        event->accept();
    }

private:
    VstEditorHostWidget* m_host;
    Qt::Edges m_edges;
};

} // namespace

VstEditorHostWidget::VstEditorHostWidget(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::Window);
    setWindowTitle(QStringLiteral("VST Plugin"));
    setWindowModality(Qt::NonModal);
    setMouseTracking(true);
    setAttribute(Qt::WA_NativeWindow);
    // An open editor must not keep the program running once the main window is gone.
    setAttribute(Qt::WA_QuitOnClose, false);
    buildUi();
    buildResizeHandles();
    applyStyle();
    // Forces the native window into existence now, so that windowHandle() has something to return
    // when a title-bar move is attempted.
    winId();
    setMinimumSize(m_minWidth, m_minHeight);
    m_lastSize = size();
    updateResizeHandles();
}

VstEditorHostWidget::~VstEditorHostWidget()
{
    // Set first, so that the event filter, beginEdgeResize() and a queued beginTitleBarMove() do
    // nothing during teardown.
    m_closing = true;
    if (m_titleBar)
        m_titleBar->removeEventFilter(this);
    endTitleBarMove();
    m_resizing = false;
    // The plug-in's view lives in the container: keep both alive past the window.
    if (m_embedContainer) {
        m_embedContainer->hide();
        // Without a parent the container escapes the deletion of child widgets that follows in the
        // QWidget destructor.
        m_embedContainer->setParent(nullptr);
    }
}

void VstEditorHostWidget::buildUi()
{
    resize(580, 400);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_bgFrame = new QFrame(this);
    m_bgFrame->setObjectName(QStringLiteral("bgFrame"));
    m_bgFrame->setFrameShape(QFrame::NoFrame);
    m_bgFrame->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(m_bgFrame, 1);
    auto* frameLayout = new QVBoxLayout(m_bgFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);

    m_titleBar = new QWidget(m_bgFrame);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_titleBar->setFixedHeight(m_titleBarHeight);
    m_titleBar->setMouseTracking(true);
    // The filter sits on the bar alone. Presses on the title text still reach it because the label
    // below is transparent for mouse events.
    m_titleBar->installEventFilter(this);
    auto* titleLayout = new QHBoxLayout(m_titleBar);
    titleLayout->setContentsMargins(12, 0, 12, 0);
    titleLayout->setSpacing(8);

    m_titleLabel = new QLabel(QStringLiteral("VST Editor"), m_titleBar);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLayout->addWidget(m_titleLabel, 1, Qt::AlignVCenter);

    m_closeButton = new QPushButton(m_titleBar);
    m_closeButton->setObjectName(QStringLiteral("closeBtn"));
    m_closeButton->setFixedSize(24, 24);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    // With an empty pressed icon the button shows the hover icon while it is held down.
    m_closeButton->setStyleSheet(
        QStringLiteral("\n        QPushButton { border:none; background:transparent; image:url(%1); }\n"
                       "        QPushButton:hover { border:none; background:transparent; image:url(%2); }\n"
                       "        QPushButton:pressed { border:none; background:transparent; image:url(%3); }\n    ")
            .arg(m_closeIcon, m_closeHoverIcon, m_closePressedIcon.isEmpty() ? m_closeHoverIcon : m_closePressedIcon));
    titleLayout->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    // A click emits the signal directly and does not pass through closeEvent() or its re-entry
    // guard.
    connect(m_closeButton, &QPushButton::clicked, this, &VstEditorHostWidget::closeRequested);

    frameLayout->addWidget(m_titleBar, 0);
    auto* content = new QWidget(m_bgFrame);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(m_contentMargin, m_contentMargin, m_contentMargin, m_contentMargin);
    contentLayout->setSpacing(0);
    frameLayout->addWidget(content, 1);

    m_embedContainer = new QWidget(content);
    m_embedContainer->setObjectName(QStringLiteral("embedContainer"));
    m_embedContainer->setAttribute(Qt::WA_NativeWindow);
    // Keeps the frame and content widgets above the container from being turned into native
    // windows just because the container is one.
    m_embedContainer->setAttribute(Qt::WA_DontCreateNativeAncestors);
    m_embedContainer->setFocusPolicy(Qt::StrongFocus);
    // The container has a fixed size and is pinned to the top left; the stretch after it takes up
    // any spare height.
    contentLayout->addWidget(m_embedContainer, 0, Qt::AlignLeft | Qt::AlignTop);
    contentLayout->addStretch(1);
}

void VstEditorHostWidget::buildResizeHandles()
{
    // Clockwise from the top-left corner. updateResizeHandles() assigns its rectangles by index,
    // so both lists must keep the same order and length.
    const Qt::Edges order[] = {Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge,    Qt::TopEdge | Qt::RightEdge,
                               Qt::RightEdge,              Qt::BottomEdge | Qt::RightEdge, Qt::BottomEdge,
                               Qt::BottomEdge | Qt::LeftEdge, Qt::LeftEdge};
    for (Qt::Edges edges : order) {
        auto* grip = new ResizeEdgeHandle(this, edges, this);
        grip->setStyleSheet(QStringLiteral("background: transparent;"));
        grip->show();
        grip->raise();
        m_resizeHandles.append(grip);
    }
}

void VstEditorHostWidget::applyStyle()
{
    const QString radius = QString::number(m_cornerRadius);
    setStyleSheet(QStringLiteral("background: transparent;"));
    // The id selector matters because QLabel is itself a QFrame: a rule for plain QFrame would
    // also draw this border around the title text.
    if (m_bgFrame)
        m_bgFrame->setStyleSheet(QStringLiteral("\n            QFrame#bgFrame{\n                background-color: rgba(34, 40, 52, 247);\n"
                                                "                border-radius: %1px;\n                border: 1px solid rgba(255, 255, 255, 38);\n"
                                                "            }\n        ")
                                     .arg(radius));
    if (m_titleBar)
        m_titleBar->setStyleSheet(QStringLiteral("\n            QWidget#titleBar{\n                background-color: rgba(48, 49, 60, 255);\n"
                                                 "                border-top-left-radius: %1px;\n                border-top-right-radius: %1px;\n"
                                                 "            }\n        ")
                                      .arg(radius));
    if (m_titleLabel)
        m_titleLabel->setStyleSheet(QStringLiteral("QLabel{color:white;font-size:16px;font-weight:700;}"));
    if (m_embedContainer)
        m_embedContainer->setStyleSheet(QStringLiteral("background: rgba(31,32,40,1);"));
}

// Changes only the text drawn in the custom bar; the window title set in the constructor stays as
// it is.
void VstEditorHostWidget::setTitleText(const QString& text)
{
    if (m_titleLabel)
        m_titleLabel->setText(text);
}

WId VstEditorHostWidget::embedWinId() const
{
    return m_embedContainer ? m_embedContainer->winId() : 0;
}

// Sizes the window from the editor. For 600x400 the window becomes 624x460: a margin of 12 on each
// side plus the 36-pixel bar. Zero or negative sizes are ignored and leave the previous size in
// force.
void VstEditorHostWidget::setEmbedContainerSize(int width, int height)
{
    if (!m_embedContainer || width <= 0 || height <= 0)
        return;
    // Stored before resize(), so that resizeEvent() computes the same size back and emits no
    // sizeChanged. An editor too small for the minimum window still causes one: a width of 100
    // asks for 124, is held at 200, and the container ends up 176 wide.
    m_editorWidth = width;
    m_editorHeight = height;
    m_embedContainer->setFixedSize(width, height);
    // With an explicit minimum the layout does not impose its own, which would include the
    // container's fixed size and stop the user from shrinking the window.
    setMinimumSize(m_minWidth, m_minHeight);
    resize(width + 2 * m_contentMargin, height + 2 * m_contentMargin + m_titleBarHeight);
    updateResizeHandles();
}

void VstEditorHostWidget::updateResizeHandles()
{
    const int W = width(), H = height(), g = m_gripSize;
    if (W <= 0 || H <= 0 || m_resizeHandles.size() != 8)
        return;
    // Corners are g by g squares and the edges fill the gaps between them. At 580x400 with g = 8
    // the top strip is 564 wide from x = 8, and the right strip is 384 high from y = 8. qMax keeps
    // a very small window from giving negative lengths.
    const QRect rects[8] = {QRect(0, 0, g, g),
                            QRect(g, 0, qMax(0, W - 2 * g), g),
                            QRect(W - g, 0, g, g),
                            QRect(W - g, g, g, qMax(0, H - 2 * g)),
                            QRect(W - g, H - g, g, g),
                            QRect(g, H - g, qMax(0, W - 2 * g), g),
                            QRect(0, H - g, g, g),
                            QRect(0, g, g, qMax(0, H - 2 * g))};
    for (int i = 0; i < 8; ++i)
        m_resizeHandles[i]->setGeometry(rects[i]);
    for (QWidget* grip : m_resizeHandles)
        grip->raise();
}

// Uses internalWinId() because winId() would create a native window as a side effect of a mere
// query. A grip without a window yet is skipped, so an id of 0 matches nothing.
bool VstEditorHostWidget::isResizeHandleWId(quint64 id) const
{
    for (QWidget* grip : m_resizeHandles)
        if (grip->internalWinId() && quint64(grip->internalWinId()) == id)
            return true;
    return false;
}

// Records where the drag began and grabs the mouse, so that motions and the release come to this
// window and not to the grip that was pressed. The grab lasts until endEdgeResize().
void VstEditorHostWidget::beginEdgeResize(Qt::Edges edges, const QPoint& globalPos)
{
    if (m_closing || !edges)
        return;
    m_resizing = true;
    m_resizeEdges = edges;
    m_resizeStartPos = globalPos;
    m_resizeStartGeometry = geometry();
    grabMouse();
    setMouseTracking(true);
}

void VstEditorHostWidget::performManualResize(const QPoint& globalPos)
{
    if (!m_resizing)
        return;
    // Measured from the start of the drag and not from the previous motion, so clamping leaves no
    // accumulated error and returning the pointer restores the original geometry.
    const QPoint delta = globalPos - m_resizeStartPos;
    QRect r = m_resizeStartGeometry;
    if (m_resizeEdges & Qt::LeftEdge)
        r.setLeft(r.left() + delta.x());
    if (m_resizeEdges & Qt::RightEdge)
        r.setRight(r.right() + delta.x());
    if (m_resizeEdges & Qt::TopEdge)
        r.setTop(r.top() + delta.y());
    if (m_resizeEdges & Qt::BottomEdge)
        r.setBottom(r.bottom() + delta.y());
    // Clamping moves the dragged edge and leaves the opposite one in place. QRect's right() is
    // left + width - 1, hence the ones: with left 100 and width 300, right is 399; dragging the
    // left edge by 150 gives width 150, so left is set to 399 - 200 + 1 = 200.
    if (r.width() < m_minWidth) {
        if (m_resizeEdges & Qt::LeftEdge)
            r.setLeft(r.right() - m_minWidth + 1);
        else
            r.setRight(r.left() + m_minWidth - 1);
    }
    if (r.height() < m_minHeight) {
        if (m_resizeEdges & Qt::TopEdge)
            r.setTop(r.bottom() - m_minHeight + 1);
        else
            r.setBottom(r.top() + m_minHeight - 1);
    }
    setGeometry(r);
    updateResizeHandles();
}

// Does nothing unless a resize is running, so the mouse is released only when beginEdgeResize()
// had grabbed it.
void VstEditorHostWidget::endEdgeResize()
{
    if (!m_resizing)
        return;
    m_resizing = false;
    m_resizeEdges = {};
    releaseMouse();
    updateResizeHandles();
}

void VstEditorHostWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_resizing) {
        performManualResize(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void VstEditorHostWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_resizing && event->button() == Qt::LeftButton) {
        endEdgeResize();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Accepts the bar and its direct children except the close button; deeper descendants do not
// count.
bool VstEditorHostWidget::isInTitleBarDragArea(QObject* obj) const
{
    if (!m_titleBar || !obj)
        return false;
    if (obj == m_titleBar)
        return true;
    auto* w = qobject_cast<QWidget*>(obj);
    return w && w != m_closeButton && w->parentWidget() == m_titleBar;
}

bool VstEditorHostWidget::tryStartSystemMove()
{
    if (m_closing)
        return false;
    QWindow* window = windowHandle();
    // False, either for want of a native window or because the platform refuses, makes
    // beginTitleBarMove() go on to its fallback.
    return window && window->startSystemMove();
}

// A title-bar move starts only after the pointer moved with the button held,
// and only once the event turn that delivered that motion is over with the
// button still down. A quick tap (a touchpad's above all) reaches us with its
// press and its release in one turn, both already past: a window-system move
// asked for while handling that press would wait for a release that has gone,
// and carry the window along with the pointer until the next click.
bool VstEditorHostWidget::eventFilter(QObject* obj, QEvent* event)
{
    if (m_closing || !isVisible() || !isInTitleBarDragArea(obj))
        return QWidget::eventFilter(obj, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton || obj == m_closeButton)
            break;
        // Clears what an earlier drag may have left behind, since a window-system move can consume
        // the release that would have ended it.
        endTitleBarMove();
        m_dragPressed = true;
        m_dragCursor = me->globalPosition().toPoint();
        // Taken from the frame's corner because move() positions the frame. A press at (510, 310)
        // on a window at (500, 300) gives (10, 10), so a cursor at (560, 330) puts the window at
        // (550, 320).
        m_dragOffset = m_dragCursor - frameGeometry().topLeft();
        me->accept();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_dragPressed) {
            endTitleBarMove();
            event->accept();
            return true;
        }
        break;
    case QEvent::MouseMove: {
        if (!m_dragPressed)
            break;
        auto* me = static_cast<QMouseEvent*>(event);
        m_dragCursor = me->globalPosition().toPoint();
        if (m_dragging) {
            move(m_dragCursor - m_dragOffset);
        } else if (!m_systemMoving && !m_dragMoveQueued) {
            // Further motions in the same turn only update m_dragCursor; the flag keeps them from
            // queuing a second start.
            m_dragMoveQueued = true;
            QMetaObject::invokeMethod(this, &VstEditorHostWidget::beginTitleBarMove, Qt::QueuedConnection);
        }
        me->accept();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(obj, event);
}

void VstEditorHostWidget::beginTitleBarMove()
{
    // A release or a new press clears the flag, which cancels a call that is already posted. It
    // also lets only one of several posted calls go ahead.
    if (!m_dragMoveQueued)
        return;
    m_dragMoveQueued = false;
    if (!m_dragPressed || m_closing || !isVisible())
        return;
    if (tryStartSystemMove() || tryStartWinMove()) {
        m_systemMoving = true;
    } else {
        // By hand: catch up with the cursor at once, then follow its motions.
        m_dragging = true;
        move(m_dragCursor - m_dragOffset);
    }
}

void VstEditorHostWidget::endTitleBarMove()
{
    m_dragPressed = false;
    m_dragMoveQueued = false;
    m_systemMoving = false;
    m_dragging = false;
}

void VstEditorHostWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A repeated event with an unchanged size would only redo the layout of the grips.
    if (size() == m_lastSize)
        return;
    m_lastSize = size();
    updateResizeHandles();
    if (!m_embedContainer || m_editorWidth <= 0 || m_editorHeight <= 0)
        return;
    const int w = width() - 2 * m_contentMargin;
    const int h = height() - m_titleBarHeight - 2 * m_contentMargin;
    // Reached by user resizes as well as by setEmbedContainerSize(). Comparing with the stored
    // editor size limits the signal to real changes, and the container is already resized when
    // receivers hear of it.
    if (w >= 1 && h >= 1 && (w != m_editorWidth || h != m_editorHeight)) {
        m_editorWidth = w;
        m_editorHeight = h;
        m_embedContainer->setFixedSize(w, h);
        emit sizeChanged(QSize(w, h));
    }
}

void VstEditorHostWidget::closeEvent(QCloseEvent* event)
{
    // The event is refused every time, so close() alone does not hide the window. The flag stops
    // recursion when a receiver calls close() from its slot. It is written again after the signal
    // returns, so a directly connected slot must not delete the window on the spot; deleteLater()
    // is fine.
    event->ignore();
    if (m_inCloseRequest)
        return;
    m_inCloseRequest = true;
    emit closeRequested();
    m_inCloseRequest = false;
}

void VstEditorHostWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Lays the grips out for the size the window is shown with and raises them above their
    // siblings again.
    updateResizeHandles();
}
