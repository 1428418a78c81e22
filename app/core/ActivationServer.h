#pragma once

#include <QLocalServer>
#include <QPointer>
#include <QWindow>

class QLocalSocket;

// The first instance's end of the single-instance guard: a later start writes
// the activation message here and the main window comes to the front.
// Main thread only; activationReceived is emitted there.
class ActivationServer : public QLocalServer
{
    Q_OBJECT

public:
    ActivationServer(const QString& name, QObject* parent = nullptr);

    // Removes a server of the same name left by a crashed instance, then
    // listens, accepting connections from this user only.
    bool start();

    // Starts reacting to connections by bringing the window to the front,
    // beginning with those that are already waiting. Without a window,
    // connections are accepted but nothing reads them.
    void attachWindow(QWindow* window);

    static bool containsActivation(const QByteArray& bytes);
    static void bringWindowToFront(QWindow* window);

signals:
    void activationReceived();

private:
    void onActivationConnection();
    void onActivationReadyRead(QLocalSocket* socket);

    QString m_name;
    QPointer<QWindow> m_window;
};
