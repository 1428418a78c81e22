#pragma once

// The client side of the simulated world's control socket: where the socket
// of this user's world lies, and one command sent to it. Used by tbsim and by
// the stand-in programs that act on the simulated interface. Any thread; each
// call blocks until the answer comes or the time is up.

#include <QString>
#include <QStringList>

namespace simworld {

class ControlClient
{
public:
    struct Reply {
        bool reached = false;  // a world answered
        bool ok = false;       // and carried the command out
        QString output;        // its text, or why no world answered
    };

    // TONEBENCH_SIM_SOCKET, else "tonebench-sim.sock" in this user's private
    // runtime folder, the one of the single-instance guard (RuntimeFolder).
    // Empty when no private folder can be had; problem then says why.
    static QString defaultSocketPath(QString* problem = nullptr);

    // Sends one command (its words) and waits for the one reply line. A
    // socket served by another user is not talked to: nothing is sent and
    // the reply counts as not reached.
    static Reply send(const QString& socketPath, const QStringList& args, int timeoutMs = 5000);
};

} // namespace simworld
