#include "ControlClient.h"

#include "LocalPeer.h"
#include "RuntimeFolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <cerrno>

#include <sys/stat.h>

namespace simworld {

namespace {

// Why nothing answered at path, in words a user can act on: Qt's own text
// for a missing socket ("Invalid name") says nothing of what to do.
QString whyNoWorld(const QString& path, const QLocalSocket& socket)
{
    struct stat st {};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    if (!exists && errno == ENOENT)
        return QStringLiteral("no socket there: no ToneBench of this user is running with this runtime folder");
    if (exists && S_ISSOCK(st.st_mode) && socket.error() == QLocalSocket::ConnectionRefusedError)
        return QStringLiteral("stale socket: nothing listens on it; a ToneBench that was killed left it behind");
    return socket.errorString();
}

} // namespace

QString ControlClient::defaultSocketPath(QString* problem)
{
    const QString explicitPath = qEnvironmentVariable("TONEBENCH_SIM_SOCKET");
    if (!explicitPath.isEmpty())
        return explicitPath;
    const RuntimeFolder::Result folder = RuntimeFolder::locate();
    if (folder.path.isEmpty()) {
        if (problem)
            *problem = folder.problem;
        return QString();
    }
    return folder.path + QStringLiteral("/tonebench-sim.sock");
}

ControlClient::Reply ControlClient::send(const QString& socketPath, const QStringList& args, int timeoutMs)
{
    Reply reply;
    if (socketPath.isEmpty()) {
        reply.output = QStringLiteral("no private folder for the control socket");
        return reply;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        reply.output = QStringLiteral("no simulated world at %1 (%2)").arg(socketPath, whyNoWorld(socketPath, socket));
        return reply;
    }
    // Whoever listens there first gets the connection: only a world of this
    // user hears the command or is believed.
    QString why;
    if (!LocalPeer::isThisUser(socket.socketDescriptor(), &why)) {
        reply.output = QStringLiteral("%1 is not this user's simulated world (%2)").arg(socketPath, why);
        return reply;
    }
    socket.write(QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact) + '\n');
    // Sent now, not only when waiting for the answer finds nothing to read.
    socket.flush();
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    while (!line.contains('\n')) {
        if (socket.bytesAvailable() > 0) {
            line += socket.readAll();
            continue;
        }
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(int(left)))
            break;
    }
    line += socket.readAll();
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    if (o.isEmpty()) {
        reply.output = QStringLiteral("no answer from %1").arg(socketPath);
        return reply;
    }
    reply.reached = true;
    reply.ok = o.value(QLatin1String("ok")).toBool();
    reply.output = o.value(QLatin1String("output")).toString();
    return reply;
}

} // namespace simworld
