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
    if (m_quitting)
        return false;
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
