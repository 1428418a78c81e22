#pragma once

#include <QWidget>

namespace Panelkit {

// One channel's level as a horizontal bar: 0..100, the host's scale (the
// linear peak times 100). GUI thread only.
class LevelMeter : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double level READ level WRITE setLevel)
public:
    explicit LevelMeter(QWidget* parent = nullptr);

    double level() const { return m_level; }
    // Bounded to 0..100; anything that is not a number counts as 0.
    void setLevel(double level);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_level = 0;
};

}  // namespace Panelkit
