// Stand-in for the outside plug-in host program, started by PlugbayProxy as
// "<program> <server name> <client pid>". Driven by environment variables:
//   PLUGBAY_PEER_CONTROL      local server of the test to report to and take commands from
//   PLUGBAY_PEER_READY_MS     delay of Ready after the connection (-1: on command; default 0)
//   PLUGBAY_PEER_HEARTBEAT_MS heartbeat interval once ready (0: none; default 2000)
//   PLUGBAY_PEER_NO_LISTEN    1: do not open the server (someone else may) until the "listen" command
//   PLUGBAY_PEER_REFUSE       1: bind the server's socket file without accepting connections
//   PLUGBAY_PEER_EDITOR_SIZE  "WxH": answer editor requests with that size
//   PLUGBAY_PEER_REAL         1: load the plug-ins of each active list through the host library
#include "PeerControl.h"
#include "PeerHost.h"
#include "PeerPlugins.h"
#include "PlugbayCrashFiles.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

int g_controlFd = -1;

void onTerminate(int)
{
    if (g_controlFd >= 0) {
        static const char line[] = "{\"event\":\"sigterm\"}\n";
        ssize_t ignored = ::write(g_controlFd, line, sizeof line - 1);
        (void)ignored;
    }
    ::_exit(143);
}

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        fprintf(stderr, "usage: %s <server name> <client pid>\n", argv[0]);
        return 2;
    }

    PeerControl control(qEnvironmentVariable("PLUGBAY_PEER_CONTROL"));
    g_controlFd = control.descriptor();
    struct sigaction term {};
    term.sa_handler = onTerminate;
    sigemptyset(&term.sa_mask);
    sigaction(SIGTERM, &term, nullptr);

    control.report({{"event", "started"}, {"args", QJsonArray::fromStringList(args.mid(1))}});

    PeerHost::Options options;
    options.readyDelayMs = envInt("PLUGBAY_PEER_READY_MS", 0);
    options.heartbeatMs = envInt("PLUGBAY_PEER_HEARTBEAT_MS", 2000);
    options.listen = qEnvironmentVariable("PLUGBAY_PEER_NO_LISTEN") != QLatin1String("1");
    options.refuse = qEnvironmentVariable("PLUGBAY_PEER_REFUSE") == QLatin1String("1");
    const QStringList size = qEnvironmentVariable("PLUGBAY_PEER_EDITOR_SIZE").split('x');
    if (size.size() == 2)
        options.editorSize = QSize(size[0].toInt(), size[1].toInt());

    const QString configFolder = PlugbayCrashFiles::defaultConfigFolder();
    std::unique_ptr<PeerPlugins> plugins;
    if (qEnvironmentVariable("PLUGBAY_PEER_REAL") == QLatin1String("1")) {
        if (!PeerPlugins::available()) {
            control.report({{"event", "noPluginSupport"}});
            fprintf(stderr, "plugbay_test_peer: built without the host library\n");
            return 3;
        }
        plugins = std::make_unique<PeerPlugins>(configFolder);
        PeerPlugins::installCrashHandler(PlugbayCrashFiles(configFolder).crashFolder());
    }

    PeerHost host(args.at(1), args.at(2).toLongLong(), options, &control, plugins.get());
    if (!host.start())
        return 4;
    const int code = app.exec();
    control.report({{"event", "exiting"}, {"code", code}});
    control.flush();
    return code;
}
