#pragma once

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

namespace tbfuzz {

// Answers every message box as it shows, so a box's own event loop never
// waits for a person while the fuzzer runs.
class BoxCloser : public QObject
{
public:
    BoxCloser() { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                QTimer::singleShot(0, box, &QMessageBox::accept);
        }
        return false;
    }
};

} // namespace tbfuzz
