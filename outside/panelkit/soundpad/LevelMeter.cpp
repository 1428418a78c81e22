/*
 * Draws a level as a rounded bar over a rounded track. setLevel() bounds the value and asks for a
 * repaint, and paintEvent() works out the bar from the stored level and the current size.
 */
#include "soundpad/LevelMeter.h"

#include "common/PanelStyle.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Panelkit {

LevelMeter::LevelMeter(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelMeter::setLevel(double level)
{
    // NaN would slip through std::clamp and never compare equal to the stored level. Infinity
    // becomes 0 as well, not 100.
    const double bounded = std::isfinite(level) ? std::clamp(level, 0.0, 100.0) : 0.0;
    if (bounded == m_level)
        return;
    m_level = bounded;
    update();
}

QSize LevelMeter::sizeHint() const
{
    return {160, 6};
}

void LevelMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track = rect();
    const qreal radius = track.height() / 2;
    p.setBrush(PanelStyle::border());
    p.drawRoundedRect(track, radius, radius);
    if (m_level <= 0)
        return;
    // The gradient spans the whole track, not the bar, so a colour belongs to a position: at level
    // 50 the bar is all in the good colour, and the warning colour is reached at 85.
    QLinearGradient fill(track.topLeft(), track.topRight());
    fill.setColorAt(0.0, PanelStyle::good());
    fill.setColorAt(0.7, PanelStyle::good());
    fill.setColorAt(0.85, PanelStyle::warn());
    fill.setColorAt(1.0, PanelStyle::bad());
    p.setBrush(fill);
    QRectF bar = track;
    // A track 160 wide at level 25 gives a bar 40 wide.
    bar.setWidth(track.width() * m_level / 100.0);
    p.drawRoundedRect(bar, radius, radius);
}

}  // namespace Panelkit
