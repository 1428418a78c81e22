// A bare Qt Quick Controls window: the yardstick ToneBench's start-up time and
// memory are measured against (bench/startup/startup.sh). It says on standard
// error when it enters the event loop, as ToneBench's start-up log does.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    // Drawn in the basic style, as ToneBench draws its controls.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/BareWindow.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    std::fprintf(stderr, "entering event loop\n");
    return app.exec();
}
