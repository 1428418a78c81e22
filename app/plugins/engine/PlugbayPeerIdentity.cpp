/*
 * On Linux, fetches the credentials of a connected socket's peer through LocalPeer and lets it
 * pass only if user and process both match; ofSocket() reads, isExpected() judges. Elsewhere
 * ofSocket() leaves the Peer defaults and isExpected() does not consult it.
 */
#include "PlugbayPeerIdentity.h"

#include "LocalPeer.h"

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

PlugbayPeerIdentity::Peer PlugbayPeerIdentity::ofSocket(qintptr socketDescriptor)
{
    Peer peer;
#ifdef Q_OS_LINUX
    const LocalPeer::Credentials cred = LocalPeer::of(socketDescriptor);
    peer.known = cred.known;
    peer.pid = cred.pid;
    peer.uid = cred.uid;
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
    // An expectedPid of 0 or less is refused by itself, so a caller without a started process gets
    // no match.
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
