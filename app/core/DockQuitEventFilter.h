#pragma once

#include <QObject>

#include <functional>

// Intercepts a quit request sent to the application (the Dock's Quit, and on
// Linux every close of the last window) to run the exit step and stop the
// device before the windows close.
class DockQuitEventFilter : public QObject
{
public:
    DockQuitEventFilter(std::function<void()> exitCallback, std::function<void()> shutdownChannels,
                        QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_exitCallback;
    std::function<void()> m_shutdownChannels;
    // Asking the application to quit from here sends a further Quit event to
    // it at once; that one, and any later one, ends the event loop instead of
    // running this filter again without end.
    bool m_quitting = false;
};
