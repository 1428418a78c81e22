// flashkitdemo: the firmware dialog against the simulated KT40 Live R2 and the
// maker's servers on 127.0.0.1, in one of its decision screens or through a
// whole recovery.
//
//   flashkitdemo [--screen uptodate|available|blocked|update-mode|recovery] [--lang zh|en] [--shots DIR] [--hold]
//
// It starts the simulated world with a KT40 Live R2 whose firmware versions
// suit the screen, serves the firmware server over HTTPS (a throw-away
// certificate this process trusts), and opens the dialog as ToneBench does.
// With TONEBENCH_FIRMWARE_SERVER_URL set, the dialog asks that server instead
// (a closed port shows what the dialog says when nobody answers). The dialog
// asks the server for its versions when it opens; for the three decision
// screens the demo also fetches them through the library's own client and
// hands the versions the server named to the dialog before the device's
// versions come in, so that the first decision already holds them; the
// device side (connect, update-mode flag, versions) and the decision run
// unchanged. "update-mode" plugs the interface in firmware-
// update mode, which starts the recovery by itself, and takes its first
// screen; "recovery" does the same and follows the recovery to its end: the
// firmware downloads, the flashing tool (KelvoFirmwareUpdata.exe beside this
// program, our stand-in) on the PC side, then on the OTG side, and the
// versions the interface reports over HID afterwards.
//
// With --shots it saves the dialog and the whole screen as PNG files (one per
// stage of a recovery) and quits; with --hold it stays open, and the
// simulated world can be changed from outside (tbsim unplug kt40-live-r2, then
// tbsim plug kt40-live-r2 update-mode, with TONEBENCH_SIM_SOCKET as printed,
// starts a recovery, which is followed and shot the same way).

#include "ClickableProgressBar.h"
#include "CommandLineCheck.h"
#include "FirmwareFiles.h"
#include "FirmwareUpgradeWidgetAccess.h"
#include "FlashToolFiles.h"
#include "FlashkitConfig.h"
#include "FontStandIns.h"
#include "UpgradeDecision.h"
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
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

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
    else if (screen == QLatin1String("update-mode") || screen == QLatin1String("recovery"))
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

bool visibleIn(FirmwareUpgradeWidget& dialog, QWidget* widget)
{
    return widget && widget->isVisibleTo(&dialog);
}

// Follows a recovery through its stages, in order, and saves a shot of each
// (the connection screen, the first half, the OTG connection screen, the
// second half, "Update Completed"); done() runs once the interface has
// reported its new versions over HID.
class RecoveryWatcher : public QObject
{
public:
    RecoveryWatcher(FirmwareUpgradeWidget& dialog, QString shots, QString lang, std::function<void(bool)> done)
        : QObject(&dialog), m_dialog(dialog), m_shots(std::move(shots)), m_lang(std::move(lang)), m_done(std::move(done))
    {
        m_ui = &Access::ui(dialog);
        connect(&m_timer, &QTimer::timeout, this, &RecoveryWatcher::look);
        m_timer.start(50);
        connect(&dialog, &FirmwareUpgradeWidget::upgradeDisplayMsg, this, [this](const QString& version, bool) {
            if (m_stage != Stage::Completed || Access::devicePcVersion(m_dialog).isEmpty())
                return;
            say(QStringLiteral("the interface reports over HID: PC %1, OTG %2 (shown: %3)")
                    .arg(Access::devicePcVersion(m_dialog), Access::deviceOtgVersion(m_dialog), version));
            m_stage = Stage::Reported;
            m_done(true);
        });
    }

private:
    enum class Stage { Waiting, Connection, FirstHalf, OtgConnection, SecondHalf, Completed, Reported };

    void look()
    {
        auto& ui = *m_ui;
        const int value = ui.progressBar->value();
        const bool movie = visibleIn(m_dialog, ui.tipMoiveLb);
        const bool secondHalf = Access::pcUpgradeCompleted(m_dialog);
        const bool failed = visibleIn(m_dialog, ui.failTextLb);
        if (failed && !m_failed) {
            m_failed = true;
            say(QStringLiteral("the recovery failed: %1").arg(ui.failTextLb->text()));
            shoot(QStringLiteral("failed"));
            m_done(false);
            return;
        }
        switch (m_stage) {
        case Stage::Waiting:
            if (movie && !secondHalf && Access::isUpgrading(m_dialog))
                advance(Stage::Connection, QStringLiteral("1-connection"), QStringLiteral("connection screen (PC side)"));
            break;
        case Stage::Connection:
            if (!movie && !secondHalf && value >= 20 && value <= 45)
                advance(Stage::FirstHalf, QStringLiteral("2-first-half"),
                        QStringLiteral("first half: %1%").arg(value));
            break;
        case Stage::FirstHalf:
            if (movie && secondHalf)
                advance(Stage::OtgConnection, QStringLiteral("3-otg-connection"),
                        QStringLiteral("PC side done (50%), OTG connection screen"));
            break;
        case Stage::OtgConnection:
            if (!movie && secondHalf && value >= 70 && value <= 95)
                advance(Stage::SecondHalf, QStringLiteral("4-second-half"),
                        QStringLiteral("second half: %1%").arg(value));
            break;
        case Stage::SecondHalf:
            if (visibleIn(m_dialog, ui.completeLb))
                advance(Stage::Completed, QStringLiteral("5-completed"),
                        QStringLiteral("\"%1\"").arg(ui.completeLb->text()));
            break;
        case Stage::Completed:
        case Stage::Reported:
            break;
        }
    }

    void advance(Stage stage, const QString& shot, const QString& what)
    {
        m_stage = stage;
        say(QStringLiteral("recovery: %1").arg(what));
        // A moment for the screen (and the animation's first frame) to paint.
        QTimer::singleShot(stage == Stage::Connection || stage == Stage::OtgConnection ? 600 : 100, this,
                           [this, shot] { shoot(shot); });
    }

    void shoot(const QString& name)
    {
        if (!m_shots.isEmpty())
            saveShots(m_dialog, m_shots, QStringLiteral("recovery-%1-%2").arg(name, m_lang));
    }

    FirmwareUpgradeWidget& m_dialog;
    Flashkit::detail::FirmwareUpgradeUi* m_ui = nullptr;
    QString m_shots;
    QString m_lang;
    std::function<void(bool)> m_done;
    QTimer m_timer;
    Stage m_stage = Stage::Waiting;
    bool m_failed = false;
};

// The tool's recorded command lines, as a person checks them.
void printToolCalls()
{
    QFile file(flashtool::callsFile());
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject call = QJsonDocument::fromJson(line).object();
        if (call.isEmpty())
            continue;
        QStringList args;
        for (const QJsonValue& v : call.value("argv").toArray())
            args << v.toString();
        say(QStringLiteral("flashing tool ran: %1 (sha256 %2)")
                .arg(args.join(QLatin1Char(' ')), call.value("sha256").toString().left(16) + QStringLiteral("...")));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The firmware dialog against the simulated KT40 Live R2 and the maker's servers on 127.0.0.1."));
    const QCommandLineOption screenOption(QStringLiteral("screen"),
                                          QStringLiteral("uptodate, available, blocked, update-mode or recovery."),
                                          QStringLiteral("screen"), QStringLiteral("available"));
    const QCommandLineOption langOption(QStringLiteral("lang"), QStringLiteral("zh or en."), QStringLiteral("lang"),
                                        QStringLiteral("zh"));
    const QCommandLineOption shotsOption(QStringLiteral("shots"), QStringLiteral("Save screenshots here and quit."),
                                         QStringLiteral("folder"));
    const QCommandLineOption holdOption(QStringLiteral("hold"), QStringLiteral("Stay open after the screen is up."));
    parser.addOptions({screenOption, langOption, shotsOption, holdOption});
    CommandLineCheck::answer(parser, argc, argv, CommandLineCheck::Application::Widgets);
    const QString screen = parser.value(screenOption);
    Versions versions;
    if (!versionsFor(screen, &versions)) {
        std::fprintf(stderr, "flashkitdemo: unknown screen '%s'\n", qPrintable(screen));
        return 2;
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("flashkitdemo"));
    // As ToneBench does: the dialog's texts are placed for the maker's fonts.
    tbfonts::FontStandIns::install();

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
    // The stand-in flashing tool, started by the dialog, inherits both: it
    // reaches this world through the socket and records its calls here. It
    // counts slowly enough for the progress to be seen.
    if (qEnvironmentVariableIsEmpty("TONEBENCH_FLASHTOOL_DIR"))
        qputenv("TONEBENCH_FLASHTOOL_DIR", QFile::encodeName(work.filePath(QStringLiteral("flashtool"))));
    if (!QFile::exists(flashtool::scenarioFile())) {
        QDir().mkpath(flashtool::folder());
        QFile toolScript(flashtool::scenarioFile());
        if (toolScript.open(QIODevice::WriteOnly))
            toolScript.write("ramp 0 100 5 150\nflash\nwrite success 1\n");
    }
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
    Flashkit::detail::FlashkitConfig& config = Flashkit::detail::FlashkitConfig::current();
    // The library has read the variable already: a server given there is kept.
    if (qEnvironmentVariableIsEmpty("TONEBENCH_FIRMWARE_SERVER_URL"))
        config.firmwareServerUrl = base;
    config.updateServerUrl = base;
    say(QStringLiteral("firmware server: %1; update server: %2").arg(config.firmwareServerUrl, base));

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
    int exitCode = 0;
    auto finish = [&] {
        if (finished)
            return;
        finished = true;
        if (!shots.isEmpty())
            saveShots(dialog, shots, name);
        if (!hold)
            QCoreApplication::exit(exitCode);
    };

    // A recovery, the demo's own or one started from outside in --hold, is
    // followed to its end.
    const bool recovery = screen == QLatin1String("recovery");
    QObject::connect(&dialog, &FirmwareUpgradeWidget::onDeviceBrickedDetected, &dialog, [&] {
        say(QStringLiteral("device in firmware-update mode: recovery started; firmware folder %1")
                .arg(Flashkit::detail::FirmwareFiles::downloadFolder()));
        if (recovery || hold) {
            new RecoveryWatcher(dialog, shots, english ? QStringLiteral("en") : QStringLiteral("zh"), [&](bool ok) {
                printToolCalls();
                exitCode = ok ? 0 : 1;
                if (recovery)
                    QTimer::singleShot(500, &dialog, finish);
            });
        }
        if (!recovery)
            QTimer::singleShot(1500, &dialog, finish);
    });
    if (!versions.updateMode) {
        networking_class* net = networking_class::getInstance();
        // With the digests of the files they name, as the recovery's own
        // queries keep them. Only a version the server named is handed over,
        // as the dialog's own check keeps it: an unanswered question is left
        // to that check.
        QString pcSha256, otgSha256, pcFailure, otgFailure;
        const QString pc = net->getVersion(Access::pcVersionUrl(dialog), &pcSha256, &pcFailure);
        const QString otg = net->getVersion(Access::otgVersionUrl(dialog), &otgSha256, &otgFailure);
        using Flashkit::detail::UpgradeDecision;
        if (UpgradeDecision::isKnown(pc)) {
            Access::remotePcVersion(dialog) = pc;
            Access::pcFirmwareSha256(dialog) = pcSha256;
        }
        if (UpgradeDecision::isKnown(otg)) {
            Access::remoteOtgVersion(dialog) = otg;
            Access::otgFirmwareSha256(dialog) = otgSha256;
        }
        say(QStringLiteral("server versions: PC %1, OTG %2%3")
                .arg(pc, otg,
                     pcFailure.isEmpty() && otgFailure.isEmpty()
                         ? QString()
                         : QStringLiteral(" (no answer: %1)").arg(pcFailure.isEmpty() ? otgFailure : pcFailure)));
        dialog.show();
        QObject::connect(&dialog, &FirmwareUpgradeWidget::upgradeDisplayMsg, &dialog,
                         [&] { QTimer::singleShot(1500, &dialog, finish); });
    }
    if (!hold) {
        const int limitS = recovery ? 120 : 20;
        QTimer::singleShot(limitS * 1000, &app, [limitS] {
            std::fprintf(stderr, "flashkitdemo: the screen did not come up in %d s\n", limitS);
            QCoreApplication::exit(1);
        });
    }
    return app.exec();
}
