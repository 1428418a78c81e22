/*
 * Paints a progress bar as a filled pill with an optional border and can report mouse presses as
 * clicks. The setters and the enter and leave handlers store state and request a repaint;
 * paintEvent then draws everything from that state and QProgressBar's range and value, without the
 * base class's painting.
 */
#include "ClickableProgressBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// The background under the pointer while the failure screen's border shows.
const QColor kHoverBackground(36, 95, 89, 255);
} // namespace

ClickableProgressBar::ClickableProgressBar(QWidget* parent)
    : QProgressBar(parent)
{
}

// Needs no repaint, since painting doesn't read this flag.
void ClickableProgressBar::setClickable(bool clickable)
{
    m_clickable = clickable;
}

void ClickableProgressBar::setBackgroundColor(const QColor& colour)
{
    m_backgroundColor = colour;
    update();
}

void ClickableProgressBar::setProgressColor(const QColor& colour)
{
    m_progressColor = colour;
    update();
}

void ClickableProgressBar::setBorderColor(const QColor& colour)
{
    m_borderColor = colour;
    update();
}

void ClickableProgressBar::setBorderWidth(double width)
{
    m_borderWidth = width;
    update();
}

// Also ends the hover background, which needs a visible border.
void ClickableProgressBar::clearBorder()
{
    m_borderColor = Qt::transparent;
    m_borderWidth = 0;
    update();
}

bool ClickableProgressBar::hasVisibleBorder() const
{
    return m_borderWidth > 0 && m_borderColor.alpha() > 0;
}

// The signal fires on the press, not the release, and for whichever button was pressed.
void ClickableProgressBar::mousePressEvent(QMouseEvent* event)
{
    if (!m_clickable) {
        event->ignore();
        return;
    }
    QWidget::mousePressEvent(event);
    emit clicked();
}

void ClickableProgressBar::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QProgressBar::enterEvent(event);
}

void ClickableProgressBar::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QProgressBar::leaveEvent(event);
}

void ClickableProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    const QRectF bar(0, 0, width(), height());
    const qreal radius = bar.height() / 2.0;
    QPainterPath pill;
    pill.addRoundedRect(bar, radius, radius, Qt::AbsoluteSize);

    const QColor background = (m_hovered && hasVisibleBorder()) ? kHoverBackground : m_backgroundColor;
    painter.fillPath(pill, QBrush(background));

    // An empty range (0..0) would divide by zero, so it draws no fill. With 0..100, value 25 and
    // width 200, the fill is 50 wide; after reset() the value lies below the minimum and nothing
    // is filled.
    if (minimum() < maximum()) {
        const double fraction = double(value() - minimum()) / double(maximum() - minimum());
        const double fill = bar.width() * fraction;
        if (fill > 0) {
            painter.setClipPath(pill);
            painter.fillRect(QRectF(0, 0, fill, bar.height()), m_progressColor);
            painter.setClipping(false);
        }
    }

    if (hasVisibleBorder()) {
        QPen pen(QBrush(m_borderColor), m_borderWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so half its width would fall outside the widget: width 2
        // on a bar 20 high gives inset 1, edge height 18 and radius 9.
        const qreal inset = m_borderWidth / 2.0;
        const QRectF edge = bar.adjusted(inset, inset, -inset, -inset);
        const qreal r = edge.height() / 2.0;
        painter.drawRoundedRect(edge, r, r, Qt::AbsoluteSize);
    }
}
