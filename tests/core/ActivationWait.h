#pragma once

#include "SingleInstanceGuard.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>

// Stands in for a running instance's activation server in the guard's tests:
// waits for the next start's connection on a server that already listens and
// reads until the activation message or the time-out. What was read comes
// back, so a test sees what else arrived. Blocking, on the calling thread.
inline QByteArray waitForActivation(QLocalServer& server, int timeoutMs)
{
    if (!server.waitForNewConnection(timeoutMs))
        return {};
    QLocalSocket* socket = server.nextPendingConnection();
    QByteArray bytes = socket->readAll();
    while (!bytes.contains(SingleInstanceGuard::activationMessage()) && socket->waitForReadyRead(timeoutMs))
        bytes += socket->readAll();
    return bytes + socket->readAll();
}
