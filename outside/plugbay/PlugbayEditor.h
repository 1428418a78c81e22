#pragma once

#include <QList>
#include <QWidget>

class QSlider;
class QTimer;

namespace plugbay {

class PlugbayInstance;

// The generic editor shown for every plug-in: one labelled slider per
// parameter. It follows the instance's values, so restores and copies show.
class PlugbayEditor : public QWidget
{
    Q_OBJECT
public:
    PlugbayEditor(PlugbayInstance* instance, QWidget* parent);

    QSize preferredSize() const;

private:
    void refresh();

    PlugbayInstance* m_instance;
    QList<QSlider*> m_sliders;
    QTimer* m_refresh;
    bool m_updating = false;
};

} // namespace plugbay
