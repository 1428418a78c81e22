#include "ControlClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <unistd.h>

namespace simworld {

QString ControlClient::defaultSocketPath()
{
    const QString explicitPath = qEnvironmentVariable("TONEBENCH_SIM_SOCKET");
    if (!explicitPath.isEmpty())
        return explicitPath;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/tonebench-sim.sock");
    return QDir::tempPath() + QStringLiteral("/tonebench-sim-%1.sock").arg(getuid());
}

ControlClient::Reply ControlClient::send(const QString& socketPath, const QStringList& args, int timeoutMs)
{
    Reply reply;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        reply.output = QStringLiteral("no simulated world at %1 (%2)").arg(socketPath, socket.errorString());
        return reply;
    }
    socket.write(QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact) + '\n');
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
