/*
 * Builds one shared window on first use; winId forces a native handle, and pending events other
 * than user input are processed once before it is returned.
 */
#include "ScanHostWindow.h"

#include <QCoreApplication>
#include <QWidget>

QWidget* ScanHostWindow::instance()
{
    static QWidget* window = [] {
        auto* w = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        w->setWindowTitle(QStringLiteral("Plugsift"));
        w->resize(64, 64);
        w->move(-10000, -10000);
        w->show();
        w->winId();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return w;
    }();
    return window;
}
