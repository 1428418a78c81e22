// Serves the maker's firmware and update endpoints on 127.0.0.1 until it gets
// SIGINT or SIGTERM (with --lifeline, also once nobody it serves is left; see
// Lifeline.h), and prints its addresses first, one per line, a word and the
// address after one space, as a script reads them:
//   http http://127.0.0.1:<port>
//   https https://127.0.0.1:<port>
//   ca <path of the throw-away CA certificate that signs the HTTPS side>
// Then each request that arrived goes to standard error as it is seen:
//   tbserver: https GET /upinfo_test.aspx?proj_name=R2MCU
// (over HTTPS only after the client accepted the certificate).

#include "CommandLineCheck.h"
#include "Lifeline.h"
#include "LoopbackCertificate.h"
#include "MakerScenario.h"
#include "MakerServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Stops through the event loop, so the temporary certificate folder is removed.
void quitOnSignals(QCoreApplication& app)
{
    if (::pipe(g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool readPort(const QString& text, quint16& port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    port = quint16(value);
    return ok && value <= 65535;
}

} // namespace

int main(int argc, char** argv)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The maker's firmware and update servers on 127.0.0.1 (HTTP and HTTPS) for demos. "
        "Runs until stopped with SIGINT or SIGTERM, or (--lifeline) until nobody it serves is left."));
    const QCommandLineOption scenario(QStringLiteral("scenario"),
        QStringLiteral("A JSON scenario: versions, files and faults (see tests/support/makerserver/MakerScenario.h)."),
        QStringLiteral("file"));
    const QCommandLineOption httpPort(QStringLiteral("http-port"), QStringLiteral("HTTP port (0: a free one)."),
                                      QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption httpsPort(QStringLiteral("https-port"), QStringLiteral("HTTPS port (0: a free one)."),
                                       QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption noHttps(QStringLiteral("no-https"), QStringLiteral("Serve HTTP only."));
    const QCommandLineOption certDir(QStringLiteral("cert-dir"),
        QStringLiteral("Folder for the throw-away CA and server certificate (default: a temporary folder removed on exit)."),
        QStringLiteral("folder"));
    const QCommandLineOption lifeline(QStringLiteral("lifeline"),
        QStringLiteral("Standard input names, one a line, the ids of the processes served: "
                       "end once it is closed and none of them runs any more."));
    parser.addOptions({scenario, httpPort, httpsPort, noHttps, certDir, lifeline});
    CommandLineCheck::answer(parser, argc, argv, CommandLineCheck::Application::Core);

    quint16 httpPortNumber = 0;
    quint16 httpsPortNumber = 0;
    if (!readPort(parser.value(httpPort), httpPortNumber) || !readPort(parser.value(httpsPort), httpsPortNumber)) {
        std::fprintf(stderr, "tbserver: a port is a number from 0 to 65535\n");
        return 2;
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tbserver"));

    // After the application object: its certificate loads Qt's TLS back end,
    // which connects to the application.
    MakerServer::Options options;
    options.httpPort = httpPortNumber;
    options.httpsPort = httpsPortNumber;

    MakerServer server;
    QString error;
    if (parser.isSet(scenario) && !MakerScenario::applyFile(parser.value(scenario), server, &error)) {
        std::fprintf(stderr, "tbserver: %s\n", qPrintable(error));
        return 2;
    }

    LoopbackCertificate certificate;
    options.https = !parser.isSet(noHttps);
    if (options.https) {
        if (!certificate.create(parser.value(certDir), &error)) {
            std::fprintf(stderr, "tbserver: %s\n", qPrintable(error));
            return 1;
        }
        options.certificate = certificate.certificate();
        options.privateKey = certificate.privateKey();
    }
    // Before the addresses are printed: whoever reads them may stop us at once.
    quitOnSignals(app);
    Lifeline served([] { QCoreApplication::quit(); });
    if (parser.isSet(lifeline))
        served.start();
    if (!server.startInThread(options, &error)) {
        std::fprintf(stderr, "tbserver: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("http %s\n", qPrintable(server.httpBase().toString()));
    if (options.https) {
        std::printf("https %s\n", qPrintable(server.httpsBase().toString()));
        std::printf("ca %s\n", qPrintable(certificate.caPath()));
    }
    std::fflush(stdout);

    // Standard output carries the addresses only: whoever read them may
    // have stopped reading.
    qsizetype printed = 0;
    QTimer requestLog;
    QObject::connect(&requestLog, &QTimer::timeout, &app, [&server, &printed] {
        const QList<MakerServer::Request> requests = server.requests();
        for (; printed < requests.size(); ++printed) {
            const MakerServer::Request& r = requests.at(printed);
            // As it stands in a URL: no byte of a request reaches the terminal raw.
            const QByteArray target = QUrl::toPercentEncoding(r.path, "/")
                + (r.query.isEmpty() ? QByteArray() : "?" + QUrl::toPercentEncoding(r.query, "=&"));
            std::fprintf(stderr, "tbserver: %s %s %s\n", r.secure ? "https" : "http", r.method.constData(),
                         target.constData());
        }
    });
    requestLog.start(100);

    const int status = app.exec();
    server.stop();
    return status;
}
