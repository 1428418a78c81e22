/*
 * Asks the kernel for the process and user behind a connected socket and compares that user with
 * this process's effective one. Whatever can't be determined counts as a refusal.
 */
#include "LocalPeer.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

LocalPeer::Credentials LocalPeer::of(qintptr socketDescriptor)
{
    Credentials peer;
    if (socketDescriptor < 0)
        return peer;
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    // On failure or an unexpected length peer keeps its defaults, with known false and both ids at
    // -1.
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof(cred)) {
        peer.known = true;
        peer.pid = cred.pid;
        peer.uid = cred.uid;
    }
    return peer;
}

bool LocalPeer::isThisUser(qintptr socketDescriptor, QString* why)
{
    const Credentials peer = of(socketDescriptor);
    if (!peer.known) {
        if (why)
            *why = QStringLiteral("the peer's credentials are unavailable");
        return false;
    }
    if (peer.uid != qint64(::geteuid())) {
        if (why)
            *why = QStringLiteral("the peer runs as uid %1, not as uid %2").arg(peer.uid).arg(qint64(::geteuid()));
        return false;
    }
    return true;
}
