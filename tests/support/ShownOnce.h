#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

// Whether a widget was shown at some point, inside its top-level window (a
// label of a dialog's screen). A screen that the next event replaces may be up
// for less than one turn of a QTRY loop's wait: on a busy machine the event
// that shows it and the one that hides it again are often handled in the same
// wait, and a check of its visibility afterwards misses it.
//
// Main thread only, as the widget.
class ShownOnce : public QObject
{
public:
    explicit ShownOnce(QWidget* widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
        m_seen = widget->isVisibleTo(widget->window());
    }

    bool seen() const { return m_seen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // ShowToParent comes with each show(), also while the window itself
        // is hidden.
        if (watched == m_widget && event->type() == QEvent::ShowToParent
            && m_widget->isVisibleTo(m_widget->window()))
            m_seen = true;
        return false;
    }

private:
    QWidget* m_widget;
    bool m_seen = false;
};
