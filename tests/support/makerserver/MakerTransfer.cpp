/*
 * Turns a Plan into bytes on a socket. start() leads to sendHead(), at once or after the delay;
 * sendHead() writes the headers and settles m_limit and m_hold; sendBody() then runs once per
 * piece, called back by m_pace, until m_sent reaches m_limit. Both the socket's disconnected
 * signal and the destructor lead to end(), and m_ended makes sure that depart() is called once for
 * each transfer.
 */
#include "MakerTransfer.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace {

constexpr int kLingerMs = 10000;

} // namespace

MakerTransfer::MakerTransfer(QTcpSocket* socket, MakerState::Plan plan, MakerState& state)
    : QObject(socket), m_socket(socket), m_plan(std::move(plan)), m_state(state)
{
    m_pace.setSingleShot(true);
    connect(&m_pace, &QTimer::timeout, this, &MakerTransfer::sendBody);
    m_linger.setSingleShot(true);
    connect(&m_linger, &QTimer::timeout, this, [this] {
        if (m_socket)
            m_socket->disconnectFromHost();
    });
    connect(socket, &QAbstractSocket::disconnected, this, &MakerTransfer::end);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
}

MakerTransfer::~MakerTransfer()
{
    end();
}

void MakerTransfer::start()
{
    if (m_plan.headerDelayMs > 0) {
        QTimer::singleShot(m_plan.headerDelayMs, this, &MakerTransfer::sendHead);
        return;
    }
    sendHead();
}

void MakerTransfer::sendHead()
{
    if (m_ended || !m_socket)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_plan.status) + ' ' + MakerState::reasonPhrase(m_plan.status) + "\r\n";
    if (!m_plan.contentType.isEmpty())
        head += "Content-Type: " + m_plan.contentType + "\r\n";
    if (m_plan.sendLength)
        head += "Content-Length: "
                + QByteArray::number(m_plan.announcedLength >= 0 ? m_plan.announcedLength : m_plan.body.size()) + "\r\n";
    if (!m_plan.location.isEmpty())
        head += "Location: " + m_plan.location + "\r\n";
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);

    m_limit = m_plan.body.size();
    const qint64 stall = m_plan.stallAfterBytes;
    const qint64 cut = m_plan.cutAfterBytes;
    // With both set, the smaller limit wins and a tie is a stall: a stall and a cut at 4096 hold
    // the connection open.
    if (stall >= 0 && (cut < 0 || stall <= cut)) {
        m_limit = qMin(m_limit, stall);
        m_hold = true;
    } else if (cut >= 0) {
        m_limit = qMin(m_limit, cut);
    }
    sendBody();
}

void MakerTransfer::sendBody()
{
    if (m_ended || !m_socket)
        return;
    const qint64 left = m_limit - m_sent;
    // A body of 32768 bytes in pieces of 8192 takes four passes, with three pauses between them.
    const qint64 piece = m_plan.throttleBytes > 0 ? qMin(m_plan.throttleBytes, left) : left;
    if (piece > 0) {
        m_socket->write(m_plan.body.constData() + m_sent, piece);
        m_sent += piece;
    }
    if (m_sent < m_limit) {
        m_pace.start(m_plan.throttleIntervalMs);
        return;
    }
    if (m_hold)
        return;
    // After a cut, a false length or no length at all, the client has only the close to tell it
    // that nothing more comes, so those answers are closed at once.
    const bool whole = m_sent == m_plan.body.size() && m_plan.sendLength
        && (m_plan.announcedLength < 0 || m_plan.announcedLength == m_sent);
    if (whole && qobject_cast<QSslSocket*>(m_socket.data())) {
        m_linger.start(kLingerMs);
        return;
    }
    m_socket->disconnectFromHost();  // after the write buffer has gone out
}

void MakerTransfer::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_pace.stop();
    m_linger.stop();
    m_state.depart();
}
