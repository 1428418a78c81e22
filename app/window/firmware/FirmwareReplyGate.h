#pragma once

#include <QByteArray>
#include <QObject>

class QTimer;

// Tells whether the interface's firmware version replies answer the version
// query of now, or a read queued before the interface changed or came back.
//
// A reply names neither the request nor the query it answers, but the link
// keeps order: the send queue writes its frames one after the other and the
// interface answers each in turn. So a marker request queued when the query
// restarts comes back after the replies to every request queued before it,
// and before the replies to every request queued after it. From close() the
// gate holds reports back until the marker's reply is in. The marker reads
// one of the version registers, picked by the number of the restart, so the
// marker of an earlier restart still on its way never opens the gate. An
// interface that never answers the marker lets reports through after the
// fall-back time.
//
// Main thread: create, call and delete it there. It hears the transport's
// replies queued on that thread, from close() on.
class FirmwareReplyGate : public QObject
{
    Q_OBJECT
public:
    FirmwareReplyGate(int fallbackMs, QObject* parent);

    bool isOpen() const { return m_open; }
    // The query restarts: reports wait for a new marker's reply.
    void close();
    // While closed, queues the marker again: a failed write empties the send
    // queue, and an interface may miss it while it is opened again.
    void queueMarkerAgain();
    // Reports need not wait (no query of this program's own runs).
    void open();

    // The marker of restart number n.
    static QByteArray markerFrame(quint64 restart);

private:
    static quint16 markerRegister(quint64 restart);
    void onReply(const QByteArray& report);
    void onConnectFinished(bool success);
    void openBecause(const char* why);

    QTimer* m_fallback = nullptr;
    quint64 m_restart = 0;
    bool m_open = true;
    bool m_listening = false;
};
