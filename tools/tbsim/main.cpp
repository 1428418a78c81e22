// tbsim: sends one command to the simulated world of a running ToneBench
// over its per-user socket and prints the answer.

#include "CommandInterpreter.h"
#include "ControlClient.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString problem;
    QString path = simworld::ControlClient::defaultSocketPath(&problem);
    if (args.size() >= 2 && args.first() == QLatin1String("--socket")) {
        path = args[1];
        args = args.mid(2);
    }
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::fputs(qPrintable(simworld::CommandInterpreter::usage()), stdout);
        return args.isEmpty() ? 2 : 0;
    }
    if (path.isEmpty()) {
        std::fprintf(stderr, "tbsim: no private folder for the control socket (%s)\n", qPrintable(problem));
        return 2;
    }
    const auto reply = simworld::ControlClient::send(path, args);
    if (!reply.reached) {
        std::fprintf(stderr, "tbsim: %s\n", qPrintable(reply.output));
        return 2;
    }
    const QString& output = reply.output;
    std::fputs(qPrintable(output.endsWith('\n') || output.isEmpty() ? output : output + '\n'),
               reply.ok ? stdout : stderr);
    return reply.ok ? 0 : 1;
}
