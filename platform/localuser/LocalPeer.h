#pragma once

#include <QString>
#include <QtGlobal>

// Who is at the other end of a connected local socket, as the system recorded
// it when the connection was made (SO_PEERCRED). A socket's name can be taken
// first or reached by anyone its folder lets in, so the peer is what decides
// whether to trust it. Any thread.
class LocalPeer
{
public:
    LocalPeer() = delete;

    struct Credentials {
        bool known = false; // the system told who the peer is
        qint64 pid = -1;
        qint64 uid = -1;    // the peer's effective user id
    };

    static Credentials of(qintptr socketDescriptor);

    // True when the peer runs as this process's effective user; why gets the
    // reason otherwise.
    static bool isThisUser(qintptr socketDescriptor, QString* why = nullptr);
};
