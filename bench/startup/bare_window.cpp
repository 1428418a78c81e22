// A bare Qt Quick Controls window: the yardstick ToneBench's start-up time and
// memory are measured against (bench/startup/startup.sh). It says on standard
// error when it enters the event loop, as ToneBench's start-up log does.
// It takes Qt's options (such as -platform) and no other but -h and --help.
#include "CommandLineCheck.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral(
        "A bare Qt Quick Controls window, the yardstick of bench/startup/startup.sh: it says so on standard error "
        "when it enters its event loop."));
    CommandLineCheck::answer(options, argc, argv, CommandLineCheck::Application::Gui);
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
