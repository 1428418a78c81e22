// tbsim: sends one command to the simulated world of a running ToneBench
// over its per-user socket and prints the answer.
//
//   tbsim [--socket PATH] COMMAND...
//
// -h and --help print the commands; any other option, and no command at
// all, is refused with them on standard error and status 2, before the
// socket is looked for.

#include "CommandInterpreter.h"
#include "ControlClient.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString socket;
    if (args.size() >= 2 && args.first() == QLatin1String("--socket")) {
        socket = args[1];
        args = args.mid(2);
    }
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(qPrintable(simworld::CommandInterpreter::usage()), stdout);
        return 0;
    }
    // A command's own words may start with a dash (a negative level), the
    // command never does.
    if (args.isEmpty() || args.first().startsWith(QLatin1Char('-'))) {
        if (!args.isEmpty())
            std::fprintf(stderr, "tbsim: unknown option %s\n", qPrintable(args.first()));
        std::fputs(qPrintable(simworld::CommandInterpreter::usage()), stderr);
        return 2;
    }
    QString problem;
    const QString path = socket.isEmpty() ? simworld::ControlClient::defaultSocketPath(&problem) : socket;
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
