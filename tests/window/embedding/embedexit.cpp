// A small program with the program's shape at its end: a QML main window
// holding the embedded settings panel, sound pad and firmware dialog, which
// quits by closing that window ("close", with the container's shutdown on
// the window's closing signal and at quit, as the program does), by
// destroying the window with everything still embedded ("destroy"), or by
// installing a program update ("update": the update is checked for, the
// package downloaded from the servers the environment names, and the
// installation asks the application to quit with the window still open, the
// program's quit filter installed). Its exit code, and what it prints, is
// what the test checks.

#include "AppVersionManager.h"
#include "DockQuitEventFilter.h"
#include "ReachabilitySource.h"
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
    const bool update = argc > 1 && std::strcmp(argv[1], "update") == 0;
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
    AppVersionManager* updates = nullptr;
    if (update) {
        app.installEventFilter(new DockQuitEventFilter([] { std::printf("exit step\n"); }, nullptr, &app));
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { std::printf("quit sequence\n"); });
        AppVersionManager::Seams seams;
        // The helper would end this program by force after 3 s: here the
        // program must end by itself.
        seams.startHelper = [](const QString&, const QStringList&) {
            std::printf("helper started\n");
            return true;
        };
        updates = new AppVersionManager(std::move(seams), &app);
        // As the update views do: download what the check offers, install it
        // once it is complete.
        QObject::connect(updates, &AppVersionManager::versionCheckFinished, updates, [updates] {
            if (!updates->showUpdateLayout())
                QCoreApplication::exit(4);
            else
                updates->startDownload();
        });
        QObject::connect(updates, &AppVersionManager::downloadFinished, updates, &AppVersionManager::installUpdate);
        QObject::connect(updates, &AppVersionManager::downloadError, updates, [] { QCoreApplication::exit(5); });
    }
    QTimer::singleShot(800, &app, [&] {
        std::printf("embedded\n");
        std::fflush(stdout);
        if (update) {
            updates->checkForUpdates();
        } else if (destroy) {
            engine.reset();
            QTimer::singleShot(100, &app, &QCoreApplication::quit);
        } else {
            window->close();
        }
    });
    // A program that does not end on its own fails the test by its time-out.
    return app.exec();
}
