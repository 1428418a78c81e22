/*
 * Takes each request from Qt HTTP Server before any routing: handleRequest() copies its parts into
 * a MakerServer::Request, passes that to MakerState::arrive() and starts a MakerTransfer on the
 * socket with the result. serve() has to come before setListening(), which works on the listener
 * and port stored there.
 */
#include "MakerFrontend.h"

#include "MakerState.h"
#include "MakerTransfer.h"

#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

const char* const kAnswering = "makerAnswering";

} // namespace

MakerFrontend::MakerFrontend(MakerState& state, bool secure, QObject* parent)
    : QAbstractHttpServer(parent), m_state(state), m_secure(secure)
{
}

void MakerFrontend::serve(QTcpServer* listener)
{
    m_listener = listener;
    // Stored now because serverPort() returns 0 once the listener is closed, and setListening()
    // must reopen the same port.
    m_port = listener->serverPort();
    listener->setParent(this);
    bind(listener);
}

bool MakerFrontend::setListening(bool listening, QString* error)
{
    if (!m_listener)
        return false;
    if (!listening) {
        m_listener->close();
        return true;
    }
    if (m_listener->isListening() || m_listener->listen(QHostAddress::LocalHost, m_port))
        return true;
    if (error)
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1 again: %2").arg(m_port).arg(m_listener->errorString());
    return false;
}

bool MakerFrontend::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // Each connection carries one answer and then closes; a second request
    // sent on it before that (pipelining) is not answered.
    if (socket->property(kAnswering).toBool())
        return true;
    socket->setProperty(kAnswering, true);

    MakerServer::Request r;
    const char* method = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()));
    // The enum's key "Get" becomes "GET"; a value without a single key yields null and is passed
    // on as "UNKNOWN".
    r.method = method ? QByteArray(method).toUpper() : QByteArrayLiteral("UNKNOWN");
    r.path = request.url().path(QUrl::FullyDecoded);
    r.query = request.url().query();
    r.userAgent = request.value("User-Agent");
    r.headers = request.headers();
    r.secure = m_secure;

    auto* transfer = new MakerTransfer(socket, m_state.arrive(r), m_state);
    transfer->start();
    // Returning true tells Qt that the request is handled, so missingHandler() is not called for
    // it.
    return true;
}

void MakerFrontend::missingHandler(const QHttpServerRequest&, QTcpSocket*)
{
    // handleRequest answers every request.
}
