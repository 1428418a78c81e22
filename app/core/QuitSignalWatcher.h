#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Turns the signals that ask a program to end (SIGTERM at logout or shutdown,
// SIGINT from Ctrl+C, SIGHUP when the terminal goes) into a Qt signal on the
// thread that owns the watcher, so the program ends through its normal quit
// sequence instead of being cut off with its files unsaved and its guard,
// sockets and shared memory left behind.
//
// The handler only writes the signal's number to one end of a socket pair
// (write(2) is safe in a signal handler); a socket notifier reads the other
// end on the owner's thread. One watcher per process; create and use it on
// the main thread.
class QuitSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignalWatcher(QObject* parent = nullptr);
    ~QuitSignalWatcher() override;

    // Installs the handler for each signal. False (and logged) when the
    // socket pair or a handler cannot be set up, or another watcher exists.
    bool watch(const QList<int>& signalNumbers = quitSignals());

    // SIGTERM, SIGINT and SIGHUP.
    static QList<int> quitSignals();
    // The signal's name ("SIGTERM"), or its number.
    static QString signalName(int signalNumber);

signals:
    // Emitted once, for the first signal that arrives, on the owner's thread.
    // The watched signals then get their default action back, so a second
    // Ctrl+C ends a program whose quit sequence hangs.
    void quitRequested(int signalNumber);

private:
    void onReadable();
    void restoreDefaults();

    QList<int> m_signals;
    QSocketNotifier* m_notifier = nullptr;
    bool m_requested = false;
};
