// A small program with the program's shape at its end: a QML main window
// holding the embedded settings panel, sound pad and firmware dialog, which
// quits by closing that window ("close", with the container's shutdown on
// the window's closing signal and at quit, as the program does) or by
// destroying the window with everything still embedded ("destroy"). Its exit
// code is what the test checks.

#include "WidgetContainer.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

// The closing signal carries a Qt-private event type this file never looks into.
Q_DECLARE_OPAQUE_POINTER(QQuickCloseEvent*)

int main(int argc, char** argv)
{
    const bool destroy = argc > 1 && std::strcmp(argv[1], "destroy") == 0;
    QApplication app(argc, argv);
    auto* container = new WidgetContainer(&app);
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->loadData(R"(
        import QtQuick
        Window { width: 1000; height: 640; visible: true; color: "#202020" })");
    if (engine->rootObjects().isEmpty())
        return 2;
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
    container->setRootObj(window);
    container->initSettingWidget();
    container->initSoundPadWidget();
    container->initUpgradeWidget();
    if (!container->settingWidget() || !container->soundPadWidget() || !container->upgradeWidget())
        return 3;
    container->setSoundPadVisible(true, false);
    container->setSoundPadRect(600, 60, 384, 520);
    container->setSettingVisible(true);
    container->setUpgradeVisible(true);

    if (!destroy) {
        QObject::connect(window, &QQuickWindow::closing, container, &WidgetContainer::shutdown);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, container, &WidgetContainer::shutdown);
    }
    QTimer::singleShot(800, &app, [&] {
        std::printf("embedded\n");
        std::fflush(stdout);
        if (destroy) {
            engine.reset();
            QTimer::singleShot(100, &app, &QCoreApplication::quit);
        } else {
            window->close();
        }
    });
    // A program that does not end on its own fails the test by its time-out.
    return app.exec();
}
