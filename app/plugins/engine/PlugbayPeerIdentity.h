#pragma once

#include <QString>
#include <QtGlobal>

// Who is at the other end of a connected local socket. The host's server
// name is predictable and lives in a shared folder, so a connection is only
// trusted when the listening process is the very child we started, running
// as our own user.
class PlugbayPeerIdentity
{
public:
    struct Peer {
        bool known = false; // the system told us who the peer is
        qint64 pid = -1;
        qint64 uid = -1;
    };

    static Peer ofSocket(qintptr socketDescriptor);

    // True when the peer is process expectedPid of our own user. Where the
    // system cannot tell (not Linux), the check passes. why gets the reason
    // of a refusal.
    static bool isExpected(qintptr socketDescriptor, qint64 expectedPid, QString* why = nullptr);
};
