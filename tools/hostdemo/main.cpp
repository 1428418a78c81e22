// hostdemo: the out-of-process plug-in host client at work. PlugbayProxy
// starts the stand-in host program with an "In 1" chain of the test Gain and
// Crash plug-ins; the Crash plug-in kills the host as soon as audio flows, the
// client blames it, starts a new host and restores the chain without it.
//
//   hostdemo [--host PROGRAM] [--plugins DIR] [--home DIR] [--verbose]
//
// Without --home the configuration folder (crash marker, crash files) lives
// in a fresh temporary home, so the user's own files are never touched.
#include "BuildFolder.h"
#include "CommandLineCheck.h"
#include "PlugbayCrashFiles.h"
#include "PlugbayProxy.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Runs one crash and recovery of the plug-in host and checks that the client blames the right
// plug-in. The client's signals and the JSON lines the host reports over a local socket are both
// printed; only the signals and a timeout decide the result. After the crash, the run succeeds
// when the Gain plug-in is acknowledged with state 1 and is the only active one left. Every ending
// goes through finish(), which stops the client and then reads the crash marker. The environment
// variables have to be set before the client starts the host, which takes them from this process.
bool g_verbose = false;

void say(const QString& line)
{
    fprintf(stdout, "[hostdemo] %s\n", qPrintable(line));
    fflush(stdout);
}

void quietHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Drops Qt's log messages unless --verbose was given, so that the demo's own lines stand
    // alone. main() sets the flag before it installs this handler.
    if (g_verbose)
        fprintf(stderr, "%s\n", qPrintable(message));
}

// Shortens a plug-in key for printing to the file name without its folder, a bar and the plug-in's
// name, in the manner of "pbx_gain.pbx|Gain".
QString shortKey(const QString& key)
{
    return QFileInfo(VstProtocol::plugbayPluginFilePath(key)).fileName() + QLatin1Char('|')
        + VstProtocol::plugbayPluginName(key);
}

// What the host reports it received, through the stand-in's report line.
class HostReports : public QObject
{
public:
    explicit HostReports(QObject* parent)
        : QObject(parent)
    {
        // The process id in the name keeps two demos running at once from using the same socket.
        const QString name = QStringLiteral("hostdemo_%1").arg(QCoreApplication::applicationPid());
        // A socket file left by a process that died would make listen() fail, so a leftover of
        // this name is removed first.
        QLocalServer::removeServer(name);
        // Takes effect only when set before listen(): just the current user may connect.
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        m_server.listen(name);
        // Tells the host where to report, so this object has to exist before the client starts a
        // host.
        qputenv("PLUGBAY_PEER_CONTROL", name.toUtf8());
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, hence the loop. The
            // host started after the crash makes a connection of its own and is served the same
            // way.
            while (QLocalSocket* s = m_server.nextPendingConnection())
                connect(s, &QLocalSocket::readyRead, this, [this, s] { read(s); });
        });
    }
    // Called once per complete line. May stay empty, in which case the lines are read and dropped.
    std::function<void(const QJsonObject&)> onEvent;

private:
    // Splits the byte stream into lines. One readyRead may bring half a line or several: after
    // {"a":1}, a newline and {"b", the first object is delivered and the rest waits in the buffer
    // for the next call.
    void read(QLocalSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer.append(socket->readAll());
        int newline;
        while ((newline = buffer.indexOf('\n')) >= 0) {
            // Text that is not a JSON object gives an empty object here, whose missing "event"
            // matches none of the cases in main().
            const QJsonObject event = QJsonDocument::fromJson(buffer.left(newline)).object();
            buffer.remove(0, newline + 1);
            if (onEvent)
                onEvent(event);
        }
    }

    QLocalServer m_server;
    // One buffer per socket, so that half a line from one host is never joined to bytes from
    // another.
    QHash<QLocalSocket*, QByteArray> m_buffers;
};

} // namespace

int main(int argc, char** argv)
{
    QCommandLineParser parser;
    parser.addOption({"host", "The host program to start.", "program", QFile::decodeName(TB_PEER_PATH)});
    parser.addOption({"plugins", "Folder of the .pbx test plug-ins.", "dir", QFile::decodeName(TB_TESTPLUGIN_DIR)});
    parser.addOption({"home", "Home folder for the configuration folder.", "dir"});
    parser.addOption({"verbose", "Show the client's log."});
    CommandLineCheck::answer(parser, argc, argv, CommandLineCheck::Application::Core);

    // The home folder has to be settled before anything reads it.
    QString home = parser.value("home");
    // Held until main() returns, because its destructor deletes the folder and finish() still
    // reads the marker file from it.
    std::unique_ptr<QTemporaryDir> tempHome;
    if (home.isEmpty()) {
        tempHome = std::make_unique<QTemporaryDir>();
        home = tempHome->path();
    }
    qputenv("HOME", QFile::encodeName(home));

    QCoreApplication app(argc, argv);
    g_verbose = parser.isSet("verbose");
    qInstallMessageHandler(quietHandler);

    const QString gainPath = parser.value("plugins") + "/pbx_gain.pbx";
    const QString crashPath = parser.value("plugins") + "/pbx_crash_process.pbx";
    const QString gainKey = VstProtocol::plugbayPluginKey(gainPath, "Gain");
    const QString crashKey = VstProtocol::plugbayPluginKey(crashPath, "Crash");
    // Checked before anything is started: a missing file ends with status 2, apart from the codes
    // of a finished run.
    for (const QString& path : {parser.value("host"), gainPath, crashPath}) {
        if (!QFileInfo::exists(path)) {
            fprintf(stderr, "hostdemo: %s not found (build the tree with its tests first)\n", qPrintable(path));
            return 2;
        }
    }
    qputenv("PLUGBAY_PEER_REAL", "1");
    say(QStringLiteral("home folder: %1").arg(home));

    HostReports reports(&app);
    PlugbayProxy proxy;
    proxy.setHostProcessPath(parser.value("host"));

    // Gain is acknowledged by the first host too; only an acknowledgement after the crash shows
    // that the chain was restored.
    bool crashSeen = false;
    int exitCode = 1;
    // Sets the exit code now but does the rest from the event loop, since it is called from inside
    // the client's own signals and stop() should not run in the middle of one.
    const auto finish = [&](int code) {
        exitCode = code;
        QTimer::singleShot(0, &app, [&] {
            proxy.stop();
            const QString markerPath = PlugbayCrashFiles(PlugbayCrashFiles::defaultConfigFolder()).markerPath();
            QFile marker(markerPath);
            marker.open(QIODevice::ReadOnly);
            const QByteArray text = marker.readAll();
            say(QStringLiteral("%1:\n%2").arg(markerPath, QString::fromUtf8(text).trimmed()));
            // A marker that still names a plug-in turns any result into 1. A missing file parses
            // to an empty object and so counts as empty.
            const bool empty = QJsonDocument::fromJson(text).object().value("currentVst").toString().isEmpty();
            say(empty ? QStringLiteral("\"currentVst\" is empty") : QStringLiteral("\"currentVst\" is NOT empty"));
            if (!empty)
                exitCode = 1;
            app.exit(exitCode);
        });
    };

    reports.onEvent = [&](const QJsonObject& e) {
        const QString event = e.value("event").toString();
        if (event == "readySent") {
            say("ready: the host announced Ready");
        } else if (event == "message") {
            const QJsonObject p = e.value("payload").toObject();
            const int type = e.value("type").toInt();
            if (type == VstProtocol::SetAudioDevices) {
                say(QStringLiteral("device settings sent: input \"%1\", output \"%2\", style %3, %4 Hz, %5 frames")
                        .arg(p.value("inputDevice").toString(), p.value("outputDevice").toString())
                        .arg(p.value("channelStyle").toInt())
                        .arg(p.value("sampleRate").toInt())
                        .arg(p.value("bufferSize").toInt()));
            } else if (type == VstProtocol::ActiveVstList) {
                const QJsonObject list = p.value("list").toObject();
                // The list maps key to index, and a JSON object is walked in key order, which
                // would put Crash before Gain. Turning it round into a QMap sorts by index:
                // "0:...Gain, 1:...Crash". Of two keys with the same index, only the later one
                // would be shown.
                QMap<int, QString> byIndex;
                for (auto it = list.begin(); it != list.end(); ++it)
                    byIndex.insert(it.value().toInt(), shortKey(it.key()));
                QStringList entries;
                for (auto it = byIndex.cbegin(); it != byIndex.cend(); ++it)
                    entries.append(QStringLiteral("%1:%2").arg(it.key()).arg(it.value()));
                say(QStringLiteral("plug-in list sent (seq %1): %2")
                        .arg(p.value("seq").toInt())
                        .arg(entries.join(", ")));
            }
        }
    };

    QObject::connect(&proxy, &PlugbayProxy::processStateChanged, [&](bool running) {
        say(running ? QStringLiteral("started: host process %1").arg(proxy.hostProcessId())
                    : QStringLiteral("host process ended"));
    });
    QObject::connect(&proxy, &PlugbayProxy::connectionStateChanged, [&](bool connected) {
        say(connected ? QStringLiteral("connected to %1").arg(proxy.serverName()) : QStringLiteral("disconnected"));
    });
    QObject::connect(&proxy, &PlugbayProxy::vstStateAck, [&](const QString& key, int state) {
        say(QStringLiteral("state acknowledged: %1 = %2").arg(shortKey(key)).arg(state));
        // The key list must be exactly Gain: if Crash were still active beside it, the result
        // would be 1.
        if (crashSeen && key == gainKey && state == 1)
            finish(proxy.activeVstList().keys() == QStringList{gainKey} ? 0 : 1);
    });
    QObject::connect(&proxy, &PlugbayProxy::hostCrashed, [&](const QString& plugin, const QString& log) {
        crashSeen = true;
        // Both texts are filled in by a single arg() call, so a percent sign in a key is not taken
        // for a place marker.
        say(QStringLiteral("crash attributed to: %1%2")
                .arg(plugin.isEmpty() ? QStringLiteral("(nobody)") : shortKey(plugin),
                     log.isEmpty() ? QString() : QStringLiteral(" (crash log: %1)").arg(log.trimmed())));
        // Blaming nobody or the wrong plug-in ends the run here. The right one leaves it running
        // until Gain is acknowledged again.
        if (plugin != crashKey)
            finish(1);
    });
    QObject::connect(&proxy, &PlugbayProxy::hostRestarted, [&] {
        say("restarted: devices and plug-ins restored on the new host");
    });

    // The limit for the whole run, with a code of its own.
    QTimer::singleShot(30000, &app, [&] {
        say("gave up waiting");
        finish(3);
    });

    // Devices and chain are handed over before start(), with Gain at index 0 and Crash at index 1.
    proxy.setAudioDevices("In 1", 0, "Out 1", "In 1", "KT40 Live");
    proxy.openVstPlugin(gainPath, 0, "Gain");
    proxy.openVstPlugin(crashPath, 1, "Crash");
    proxy.start();
    app.exec();
    return exitCode;
}
