#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>

// The test's line of control over the peer: JSON objects, one a line, both
// ways. The peer reports what it receives and does; the test sends commands.
class PeerControl : public QObject
{
    Q_OBJECT
public:
    explicit PeerControl(const QString& serverName, QObject* parent = nullptr);

    bool isActive() const;
    void report(QJsonObject event);
    void flush();
    // Descriptor for the signal handler's last words.
    int descriptor() const;

signals:
    void command(const QJsonObject& command);

private:
    void onReadyRead();

    QLocalSocket m_socket;
    QByteArray m_buffer;
};
