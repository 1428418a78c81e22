#pragma once

#include <QJsonObject>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>

#include <functional>

// How long a test waits for a peer's event. Most waits take in a peer's
// start, which under the sanitizers on a busy machine runs to many seconds;
// each ends as soon as the event comes.
constexpr int kPeerWaitMs = 60000;

// The test's end of the peers' control line. Every peer the client starts
// connects here, reports what it receives and does, and takes commands; the
// newest peer is the one commands go to.
class PeerScript : public QObject
{
    Q_OBJECT
public:
    using Match = std::function<bool(const QJsonObject&)>;

    explicit PeerScript(QObject* parent = nullptr);
    ~PeerScript() override;

    // Sets the environment every peer started from now on reads.
    static void setPeerEnv(int readyMs, int heartbeatMs, const QByteArray& extra = QByteArray());
    static void clearPeerEnv();

    QList<QJsonObject> events() const { return m_events; }
    QList<QJsonObject> events(const QString& name) const;
    // Messages (type) received by the peers, in order.
    QList<QJsonObject> messages(int type = -1) const;
    QList<int> messageTypes() const;
    int peersStarted() const { return events("started").size(); }
    qint64 lastPeerPid() const;

    // Waits until count events match; true when they do within timeoutMs.
    bool waitFor(const Match& match, int count = 1, int timeoutMs = kPeerWaitMs);
    bool waitForEvent(const QString& name, int count = 1, int timeoutMs = kPeerWaitMs);
    bool waitForMessage(int type, int count = 1, int timeoutMs = kPeerWaitMs);

    // To the newest peer; waits for its "done".
    bool command(const QJsonObject& command, int timeoutMs = 10000);
    void commandNoWait(const QJsonObject& command);

signals:
    void eventArrived(const QJsonObject& event);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    int countMatching(const Match& match) const;

    QLocalServer m_server;
    QList<QPointer<QLocalSocket>> m_peers;
    QHash<QLocalSocket*, QByteArray> m_buffers;
    QList<QJsonObject> m_events;
};
