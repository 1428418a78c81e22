#include "DockQuitEventFilter.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>

#include <utility>

DockQuitEventFilter::DockQuitEventFilter(std::function<void()> exitCallback,
                                         std::function<void()> shutdownChannels, QObject* parent)
    : QObject(parent)
    , m_exitCallback(std::move(exitCallback))
    , m_shutdownChannels(std::move(shutdownChannels))
{
}

bool DockQuitEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Quit)
        return QObject::eventFilter(watched, event);
    if (m_quitting) {
        // The quit is decided: end the loop here rather than hand the event
        // on. Qt's own handling of a Quit refuses it while a widget it counts
        // as a visible top-level window stays open, and the settings panel
        // and the sound pad are such widgets: parentless, with their native
        // windows inside the QML window, where closing them as top-level
        // windows fails. Only a close of the main window (whose handler takes
        // them out) would otherwise let the program end.
        QCoreApplication::exit(0);
        return true;
    }
    m_quitting = true;

    qDebug() << "[DockQuit] QEvent::Quit intercepted!";
    if (m_exitCallback)
        m_exitCallback();
    if (m_shutdownChannels)
        m_shutdownChannels();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QApplication::closeAllWindows();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::quit();
    return true;
}
