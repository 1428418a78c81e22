// flashkitdemo: the firmware dialog against the simulated KT40 Live R2 and the
// maker's servers on 127.0.0.1, in one of its decision screens.
//
//   flashkitdemo [--screen uptodate|available|blocked|update-mode] [--lang zh|en] [--shots DIR] [--hold]
//
// It starts the simulated world with a KT40 Live R2 whose firmware versions
// suit the screen, serves the firmware server over HTTPS (a throw-away
// certificate this process trusts), and opens the dialog as ToneBench does.
// The dialog asks the server for versions only during a recovery, so for the
// three decision screens the demo fetches the server's versions through the
// library's own client and hands them to the dialog before the device's
// versions come in; the device side (connect, update-mode flag, versions) and
// the decision run unchanged. "update-mode" plugs the interface in firmware-
// update mode, which starts the recovery by itself.
//
// With --shots it saves the dialog and the whole screen as PNG files and
// quits; with --hold it stays open, and the simulated world can be changed
// from outside (tbsim plug kt40-live-r2 update-mode, with TONEBENCH_SIM_SOCKET
// as printed).

#include "FirmwareUpgradeWidgetAccess.h"
#include "FlashkitConfig.h"
#include "networking_class.h"

#include "LoopbackCertificate.h"
#include "MakerServer.h"
#include "SimWorld.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using Flashkit::FirmwareUpgradeWidget;
using Access = Flashkit::detail::FirmwareUpgradeWidgetAccess;

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct Versions
{
    QString pc;
    QString otg;
    bool updateMode = false;
};

// The interface's firmware for each screen, against the server's defaults
// (R2MCU 1.3.0, R2OTG 1.1.2).
bool versionsFor(const QString& screen, Versions* v)
{
    if (screen == QLatin1String("uptodate"))
        *v = {QStringLiteral("1.3.0"), QStringLiteral("1.1.2"), false};
    else if (screen == QLatin1String("available"))
        *v = {QStringLiteral("1.2.3"), QStringLiteral("1.1.2"), false};
    else if (screen == QLatin1String("blocked"))
        *v = {QStringLiteral("1.0.5"), QStringLiteral("1.0.5"), false};
    else if (screen == QLatin1String("update-mode"))
        *v = {QStringLiteral("0.0.0"), QStringLiteral("0.0.0"), true};
    else
        return false;
    return true;
}

bool writeScenario(const QString& path, const Versions& v)
{
    QJsonObject kt40{{"model", "kt40-live-r2"},
                     {"pcVersion", v.pc},
                     {"otgVersion", v.otg},
                     {"updateMode", v.updateMode}};
    QJsonObject scenario{{"pacing", "realtime"}, {"driverInstalled", true}, {"interfaces", QJsonArray{kt40}}};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QJsonDocument(scenario).toJson()) > 0;
}

void saveShots(FirmwareUpgradeWidget& dialog, const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    const QString dialogShot = QDir(folder).filePath(name + QStringLiteral("-dialog.png"));
    if (dialog.grab().save(dialogShot))
        say(QStringLiteral("saved %1").arg(dialogShot));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPixmap whole = screen->grabWindow(0);
        const QString screenShot = QDir(folder).filePath(name + QStringLiteral("-screen.png"));
        if (!whole.isNull() && whole.save(screenShot))
            say(QStringLiteral("saved %1").arg(screenShot));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("flashkitdemo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The firmware dialog against the simulated KT40 Live R2 and the maker's servers on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption screenOption(QStringLiteral("screen"),
                                          QStringLiteral("uptodate, available, blocked or update-mode."),
                                          QStringLiteral("screen"), QStringLiteral("available"));
    const QCommandLineOption langOption(QStringLiteral("lang"), QStringLiteral("zh or en."), QStringLiteral("lang"),
                                        QStringLiteral("zh"));
    const QCommandLineOption shotsOption(QStringLiteral("shots"), QStringLiteral("Save screenshots here and quit."),
                                         QStringLiteral("folder"));
    const QCommandLineOption holdOption(QStringLiteral("hold"), QStringLiteral("Stay open after the screen is up."));
    parser.addOptions({screenOption, langOption, shotsOption, holdOption});
    parser.process(app);

    const QString screen = parser.value(screenOption);
    Versions versions;
    if (!versionsFor(screen, &versions)) {
        std::fprintf(stderr, "flashkitdemo: unknown screen '%s'\n", qPrintable(screen));
        return 2;
    }
    const bool english = parser.value(langOption) == QLatin1String("en");

    // The simulated world of this process only: its own scenario and its own
    // control socket, apart from any ToneBench running meanwhile.
    QTemporaryDir work;
    const QString scenarioPath = work.filePath(QStringLiteral("scenario.json"));
    if (!work.isValid() || !writeScenario(scenarioPath, versions)) {
        std::fprintf(stderr, "flashkitdemo: cannot write the scenario\n");
        return 1;
    }
    qputenv("TONEBENCH_SIM_SCENARIO", QFile::encodeName(scenarioPath));
    if (qEnvironmentVariableIsEmpty("TONEBENCH_SIM_SOCKET"))
        qputenv("TONEBENCH_SIM_SOCKET", QFile::encodeName(work.filePath(QStringLiteral("sim.sock"))));
    simworld::SimWorld::installForProgram();
    say(QStringLiteral("simulated KT40 Live R2: PC %1, OTG %2%3; tbsim socket %4")
            .arg(versions.pc, versions.otg, versions.updateMode ? QStringLiteral(", update mode") : QString(),
                 qEnvironmentVariable("TONEBENCH_SIM_SOCKET")));

    LoopbackCertificate certificate;
    QString error;
    if (!certificate.create({}, &error)) {
        std::fprintf(stderr, "flashkitdemo: no certificate: %s\n", qPrintable(error));
        return 1;
    }
    certificate.trustInThisProcess();
    MakerServer server;
    MakerServer::Options options;
    options.http = false;
    options.https = true;
    options.certificate = certificate.certificate();
    options.privateKey = certificate.privateKey();
    if (!server.startInThread(options, &error)) {
        std::fprintf(stderr, "flashkitdemo: the server did not start: %s\n", qPrintable(error));
        return 1;
    }
    QString base = server.httpsBase().toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    Flashkit::detail::FlashkitConfig::current().firmwareServerUrl = base;
    Flashkit::detail::FlashkitConfig::current().updateServerUrl = base;
    say(QStringLiteral("firmware and update server: %1").arg(base));

    Flashkit::setLanguage(english ? Flashkit::English : Flashkit::Chinese);
    FirmwareUpgradeWidget dialog;
    if (QScreen* s = QGuiApplication::primaryScreen())
        dialog.move(s->geometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));

    QObject::connect(&dialog, &FirmwareUpgradeWidget::upgradeDisplayMsg, &dialog, [](const QString& v, bool needed) {
        say(QStringLiteral("upgradeDisplayMsg(\"%1\", %2)").arg(v, needed ? QStringLiteral("true") : QStringLiteral("false")));
    });

    const QString shots = parser.value(shotsOption);
    const bool hold = parser.isSet(holdOption);
    const QString name = screen + (english ? QStringLiteral("-en") : QStringLiteral("-zh"));
    bool finished = false;
    auto finish = [&] {
        if (finished)
            return;
        finished = true;
        if (!shots.isEmpty())
            saveShots(dialog, shots, name);
        if (!hold)
            QCoreApplication::quit();
    };

    if (versions.updateMode) {
        QObject::connect(&dialog, &FirmwareUpgradeWidget::onDeviceBrickedDetected, &dialog, [&] {
            say(QStringLiteral("device in firmware-update mode: recovery started"));
            QTimer::singleShot(1500, &dialog, finish);
        });
    } else {
        networking_class* net = networking_class::getInstance();
        Access::remotePcVersion(dialog) = net->getVersion(Access::pcVersionUrl(dialog));
        Access::remoteOtgVersion(dialog) = net->getVersion(Access::otgVersionUrl(dialog));
        say(QStringLiteral("server versions: PC %1, OTG %2")
                .arg(Access::remotePcVersion(dialog), Access::remoteOtgVersion(dialog)));
        dialog.show();
        QObject::connect(&dialog, &FirmwareUpgradeWidget::upgradeDisplayMsg, &dialog,
                         [&] { QTimer::singleShot(1500, &dialog, finish); });
    }
    if (!hold) {
        QTimer::singleShot(20000, &app, [] {
            std::fprintf(stderr, "flashkitdemo: the screen did not come up in 20 s\n");
            QCoreApplication::exit(1);
        });
    }
    return app.exec();
}
