#pragma once

// One listener of the maker's servers (plain or TLS) on Qt HTTP Server: Qt
// reads and parses the requests; every answer is then written by a
// MakerTransfer of our own, because the faults need control over each byte
// and over when the connection closes. Lives on the server thread.

#include <QAbstractHttpServer>

class MakerState;
class QTcpServer;

class MakerFrontend : public QAbstractHttpServer
{
    Q_OBJECT
public:
    MakerFrontend(MakerState& state, bool secure, QObject* parent);

    // Takes over a listening server (a QSslServer for TLS).
    void serve(QTcpServer* listener);
    // Closes the listener (new connections are refused) or listens again on
    // its port. False with a reason when the port cannot be had again.
    bool setListening(bool listening, QString* error);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    MakerState& m_state;
    bool m_secure;
    QTcpServer* m_listener = nullptr;
    quint16 m_port = 0;
};
