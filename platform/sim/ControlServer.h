#pragma once

// The per-user control socket of the simulated world. It runs on a thread
// of its own; each connection sends one request line (a JSON array of
// words) and gets one reply line ({"ok": bool, "output": text}). The socket
// is reachable only by its user, and peers of another user are turned away.

#include <QString>
#include <QThread>

#include <memory>

class QLocalServer;
class QObject;

namespace simworld {

class SimWorld;

class ControlServer
{
public:
    explicit ControlServer(SimWorld& world);
    ~ControlServer();

    bool start(const QString& socketPath, QString* error = nullptr);
    QString socketPath() const { return m_path; }

    // ControlClient::defaultSocketPath: in this user's private runtime folder
    // unless TONEBENCH_SIM_SOCKET names another; empty when there is none.
    static QString defaultSocketPath(QString* problem = nullptr);
    static constexpr int kMaxRequestBytes = 4096;

private:
    void serve(QLocalServer* server);

    SimWorld& m_world;
    QThread m_thread;
    QObject* m_context = nullptr;  // lives on m_thread
    QString m_path;
};

} // namespace simworld
