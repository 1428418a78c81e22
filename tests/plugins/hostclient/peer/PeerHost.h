#pragma once

#include "VstProtocol.h"

#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>

class PeerControl;
class PeerPlugins;

// The protocol side of the stand-in plug-in host: listens on the server name
// it was given, accepts its client, announces Ready, beats, and answers the
// way the real host would. What it receives is reported to the test.
class PeerHost : public QObject
{
    Q_OBJECT
public:
    struct Options {
        int readyDelayMs = 0;     // < 0: only when the test says so
        int heartbeatMs = 2000;   // 0: none
        bool listen = true;       // false: leave the name to somebody else
        bool refuse = false;      // bind the name without listening: connections are refused
        QSize editorSize;         // answer editor requests with this size when valid
        int processDelayMs = 100; // from loading a list to the first audio block
    };

    PeerHost(const QString& serverName, qint64 clientPid, const Options& options, PeerControl* control,
             PeerPlugins* plugins, QObject* parent = nullptr);

    ~PeerHost() override;
    bool start();

private:
    // Opens the server (once); also on the script's "listen" command.
    bool listen();
    void onNewConnection();
    void onReadyRead();
    void onDisconnected();
    void onCommand(const QJsonObject& command);
    void handle(const VstProtocol::Message& message);
    void sendReady();
    void send(VstProtocol::CommandType type, const QByteArray& payload);
    void sendFromScript(const QJsonObject& command);
    void writeCrashFiles(const QJsonObject& command);
    void applyActiveList(const QHash<QString, int>& list);
    QJsonObject describe(const VstProtocol::Message& message) const;

    QString m_serverName;
    qint64 m_clientPid;
    Options m_options;
    PeerControl* m_control;
    PeerPlugins* m_plugins;
    QLocalServer m_server;
    QPointer<QLocalSocket> m_client;
    QByteArray m_buffer;
    QTimer m_heartbeat;
    quint64 m_nextRequestId = 1;
    int m_refusingSocket = -1;
};
