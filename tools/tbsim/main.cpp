// tbsim: sends one command to the simulated world of a running ToneBench
// over its per-user socket and prints the answer.

#include "CommandInterpreter.h"
#include "ControlServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString path = simworld::ControlServer::defaultSocketPath();
    if (args.size() >= 2 && args.first() == QLatin1String("--socket")) {
        path = args[1];
        args = args.mid(2);
    }
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::fputs(qPrintable(simworld::CommandInterpreter::usage()), stdout);
        return args.isEmpty() ? 2 : 0;
    }
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(3000)) {
        std::fprintf(stderr, "tbsim: no simulated world at %s (%s)\n", qPrintable(path),
                     qPrintable(socket.errorString()));
        return 2;
    }
    socket.write(QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact) + '\n');
    QByteArray reply;
    while (!reply.contains('\n') && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(5000)))
        reply += socket.readAll();
    const QJsonObject o = QJsonDocument::fromJson(reply).object();
    if (o.isEmpty()) {
        std::fprintf(stderr, "tbsim: no answer from %s\n", qPrintable(path));
        return 2;
    }
    const QString output = o.value("output").toString();
    const bool ok = o.value("ok").toBool();
    std::fputs(qPrintable(output.endsWith('\n') || output.isEmpty() ? output : output + '\n'), ok ? stdout : stderr);
    return ok ? 0 : 1;
}
