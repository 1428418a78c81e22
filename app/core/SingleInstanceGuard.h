#pragma once

#include <QByteArray>
#include <QSharedMemory>
#include <QString>

#include <memory>

// Keeps the program to one running instance per user. The first instance holds
// a one-byte shared-memory segment; a later start finds it taken, asks the
// running instance over its activation server to come to the front, and ends.
//
// The segment's key file and the server's socket live in a folder only this
// user can reach (RuntimeFolder), so another user can neither take the names
// first nor listen for this user's activation messages. Main thread only.
class SingleInstanceGuard
{
public:
    enum class Outcome {
        FirstInstance,   // this process holds the segment and goes on starting
        NotifiedRunning, // another instance was told to come to the front: this start ends
        Unreachable,     // a running instance holds the segment and did not answer in time:
                         // logged, this start ends
        Unguarded        // no private folder for the names: logged, start without the guard
    };

    // How long a start keeps asking an instance that holds the segment but
    // does not answer: one that has just taken the guard opens its server
    // moments later, longer on a busy machine.
    static constexpr int kDefaultAnswerWaitMs = 5000;

    static QString defaultKey();        // "KelvoToneBench2x2"
    static QString defaultServerName(); // "KelvoToneBench2x2.ActivateServer"
    static QByteArray activationMessage();

    // The names in this user's private runtime folder.
    SingleInstanceGuard();
    // The names in the given folder; an empty folder (with the reason in
    // problem) leaves the process unguarded.
    explicit SingleInstanceGuard(const QString& folder, const QString& key = defaultKey(),
                                 const QString& serverName = defaultServerName(),
                                 const QString& problem = QString());

    QString folder() const { return m_folder; }
    bool hasFolder() const { return !m_folder.isEmpty(); }
    // Full paths of the segment's key file and of the activation server's socket.
    QString keyPath() const;
    QString serverPath() const;

    // Takes the segment. A segment that no process holds any more (left by
    // a killed instance) is taken over at once, before anyone is asked;
    // when a live instance holds it, that instance is notified, and asked
    // again while it does not answer, until the answer wait has passed (a
    // holder that ends meanwhile leaves its segment to be taken over).
    Outcome acquire();

    void setAnswerWait(int milliseconds) { m_answerWaitMs = milliseconds; }

    // Writes the activation message to the running instance's server (300 ms
    // to connect, 300 ms to write). True when it connected.
    bool notifyRunningInstance() const;

    // Releases the segment for the next start.
    void release();

    bool isHeld() const { return m_memory && m_memory->isAttached(); }

private:
    // A segment object on the key file. Each step takes a fresh one: a
    // segment object on a native key keeps the error of its first creation
    // attempt and refuses every later attach or create.
    std::unique_ptr<QSharedMemory> newMemory() const;
    // Creates the segment, or takes over one that no process holds, so that
    // no other start is between the two steps of its own creation then.
    bool takeSegment(bool takeOverStale, QString* error);

    QString m_folder;
    QString m_key;
    QString m_serverName;
    QString m_problem;
    int m_answerWaitMs = kDefaultAnswerWaitMs;
    std::unique_ptr<QSharedMemory> m_memory; // the one that holds the segment
};
