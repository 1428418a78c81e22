/*
 * Filters the application's events to notice a mouse press outside the registered areas, and sets
 * resize cursors on one window. setIsPress() arms the watch, eventFilter() raises m_isPress and
 * emits, and that raised flag blocks further reports until it is lowered again. The window is held
 * by a QPointer, so it reads as null once destroyed.
 */
#include "ResizeQmlWindow.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QMouseEvent>

#include <exception>

ResizeQmlWindow::ResizeQmlWindow(QObject* parent)
    : QObject(parent)
{
    // The filter is installed only here, so the application object must exist before this one.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

ResizeQmlWindow::~ResizeQmlWindow()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void ResizeQmlWindow::setWindow(QWindow* window)
{
    m_window = window;
}

void ResizeQmlWindow::setIsPressValue(bool value)
{
    if (m_isPress == value)
        return;
    m_isPress = value;
    emit isPressChanged();
}

void ResizeQmlWindow::setIsPress()
{
    // Lowered without isPressChanged(), unlike setIsPressValue().
    m_isPress = false;
    m_pressArmed = true;
}

void ResizeQmlWindow::addExclusionArea(const QRectF& area)
{
    m_exclusionAreas.append(area);
}

void ResizeQmlWindow::clearExclusionAreas()
{
    m_exclusionAreas.clear();
}

// Opposite edges and corners share a shape: 1 and 9 lie on the same diagonal, as do 3 and 7.
Qt::CursorShape ResizeQmlWindow::cursorShapeFor(int direct)
{
    switch (direct) {
    case 1:
    case 9:
        return Qt::SizeFDiagCursor;
    case 3:
    case 7:
        return Qt::SizeBDiagCursor;
    case 2:
    case 8:
        return Qt::SizeVerCursor;
    case 4:
    case 6:
        return Qt::SizeHorCursor;
    default:
        return Qt::ArrowCursor;
    }
}

void ResizeQmlWindow::setMyCursor(int direct)
{
    if (!m_window || (!m_window->isVisible() && !m_window->parent()))
        return;
    // 5 passes this check and restores the arrow.
    if (direct < 1 || direct > 9)
        return;
    try {
        m_window->setCursor(QCursor(cursorShapeFor(direct)));
    } catch (const std::exception&) {
        qDebug() << "ResizeQmlWindow::setMyCursor: Failed to set cursor, window may be destroyed";
    }
}

QPointF ResizeQmlWindow::getCursorPos() const
{
    return QCursor::pos();
}

bool ResizeQmlWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_window && m_pressArmed && event->type() == QEvent::MouseButtonPress && !m_isPress) {
        // Compared in global coordinates, so exclusion areas must be given in those too.
        const QPointF global = static_cast<QMouseEvent*>(event)->globalPosition();
        bool excluded = false;
        for (const QRectF& area : std::as_const(m_exclusionAreas)) {
            if (area.contains(global)) {
                excluded = true;
                break;
            }
        }
        if (!excluded) {
            m_isPress = true;
            emit isPressChanged();
        }
    }
    // The press is observed, not consumed: it still reaches its target.
    return QObject::eventFilter(watched, event);
}
