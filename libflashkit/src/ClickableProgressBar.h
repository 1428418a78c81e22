#pragma once

#include <QColor>
#include <QProgressBar>

// The firmware dialog's pill-shaped bar: the upgrade button and the flashing
// progress in one. It paints its background, a fill clipped to the pill and an
// optional border itself (no text: the dialog lays labels over it), darkens
// while hovered when a border shows, and emits clicked() on a press while
// clickable. Internal to libFlashkit. GUI thread only.
class ClickableProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit ClickableProgressBar(QWidget* parent = nullptr);

    void setClickable(bool clickable);
    bool isClickable() const { return m_clickable; }
    void setBackgroundColor(const QColor& colour);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setProgressColor(const QColor& colour);
    QColor progressColor() const { return m_progressColor; }
    void setBorderColor(const QColor& colour);
    QColor borderColor() const { return m_borderColor; }
    void setBorderWidth(double width);
    double borderWidth() const { return m_borderWidth; }
    void clearBorder();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool hasVisibleBorder() const;

    bool m_clickable = true;
    QColor m_backgroundColor{48, 49, 60, 255};
    QColor m_progressColor{73, 74, 86, 255};
    QColor m_borderColor{Qt::transparent};
    double m_borderWidth = 0;
    bool m_hovered = false;
};
