#include "PlugbayPeerIdentity.h"

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

PlugbayPeerIdentity::Peer PlugbayPeerIdentity::ofSocket(qintptr socketDescriptor)
{
    Peer peer;
#ifdef Q_OS_LINUX
    if (socketDescriptor < 0)
        return peer;
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof(cred)) {
        peer.known = true;
        peer.pid = cred.pid;
        peer.uid = cred.uid;
    }
#else
    Q_UNUSED(socketDescriptor);
#endif
    return peer;
}

bool PlugbayPeerIdentity::isExpected(qintptr socketDescriptor, qint64 expectedPid, QString* why)
{
#ifdef Q_OS_LINUX
    const Peer peer = ofSocket(socketDescriptor);
    if (!peer.known) {
        if (why)
            *why = QStringLiteral("peer credentials unavailable");
        return false;
    }
    if (peer.uid != qint64(::getuid())) {
        if (why)
            *why = QStringLiteral("peer uid %1 is not ours").arg(peer.uid);
        return false;
    }
    if (expectedPid <= 0 || peer.pid != expectedPid) {
        if (why)
            *why = QStringLiteral("peer pid %1 is not the expected process %2").arg(peer.pid).arg(expectedPid);
        return false;
    }
    return true;
#else
    Q_UNUSED(socketDescriptor);
    Q_UNUSED(expectedPid);
    Q_UNUSED(why);
    return true;
#endif
}
