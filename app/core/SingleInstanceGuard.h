#pragma once

#include <QByteArray>
#include <QSharedMemory>
#include <QString>

// Keeps the program to one running instance per user. The first instance holds
// a one-byte shared-memory segment; a later start finds it taken, asks the
// running instance over its activation server to come to the front, and ends.
class SingleInstanceGuard
{
public:
    enum class Outcome {
        FirstInstance,   // this process holds the segment and goes on starting
        NotifiedRunning, // another instance was told to come to the front
        Blocked          // the segment is taken and nobody answered
    };

    // The names are per user where the platform shares them between users
    // (the user id is appended), so one user can neither lock another out nor
    // make another user's start end silently.
    static QString defaultKey();
    static QString defaultServerName();
    static QByteArray activationMessage();

    explicit SingleInstanceGuard(const QString& key = defaultKey(),
                                 const QString& serverName = defaultServerName());

    QString key() const { return m_key; }
    QString serverName() const { return m_serverName; }

    // Takes the segment; when it is taken, notifies the running instance, and
    // when nobody answers, treats the segment as left behind by a crashed
    // instance and takes it over.
    Outcome acquire();

    // Writes the activation message to the running instance's server (300 ms
    // to connect, 300 ms to write). True when it connected.
    bool notifyRunningInstance() const;

    // Releases the segment for the next start.
    void release();

    bool isHeld() const { return m_memory.isAttached(); }

private:
    QString m_key;
    QString m_serverName;
    QSharedMemory m_memory;
};
