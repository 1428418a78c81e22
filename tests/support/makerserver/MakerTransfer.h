#pragma once

// Sends one planned answer on one connection: waits before the headers,
// sends the body whole or in timed pieces, and then closes the connection,
// cuts it short, or holds it open with nothing more to send. Lives on the
// server thread as a child of its socket, so a connection that goes away
// takes its answer (and its timers) with it.
//
// Over TLS a whole answer waits for the client to close: Qt's client that
// sees the TLS close arrive with the answer before it has seen its own
// request written out (a busy machine) takes the connection for lost and
// sends the request again, so the server would count it twice.

#include "MakerState.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QTcpSocket;

class MakerTransfer : public QObject
{
    Q_OBJECT
public:

    // Counted in flight until the connection closes or the socket goes.
    MakerTransfer(QTcpSocket* socket, MakerState::Plan plan, MakerState& state);
    ~MakerTransfer() override;

    void start();

private:
    void sendHead();
    void sendBody();
    void end();

    QPointer<QTcpSocket> m_socket;
    MakerState::Plan m_plan;
    MakerState& m_state;
    QTimer m_pace;
    QTimer m_linger;  // the client's time to close after a whole answer over TLS
    qint64 m_sent = 0;
    qint64 m_limit = 0;   // body bytes this answer sends
    bool m_hold = false;  // after m_limit: keep the connection open (a stall)
    bool m_ended = false;
};
