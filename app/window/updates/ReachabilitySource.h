#pragma once

#include <QNetworkInformation>
#include <QObject>

// Where the program learns whether the network can be reached: the
// platform's network-information backend in the program, a value a test
// sets in tests.
//
// Threads: created, asked and destroyed on the GUI thread; the signal is
// emitted on the GUI thread.
class ReachabilitySource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ReachabilitySource() override = default;

    // False when the platform offers no backend; reachability() then means nothing.
    virtual bool hasBackend() const = 0;
    virtual QNetworkInformation::Reachability reachability() const = 0;

    // Online and Site count as available; Unknown, Disconnected and Local do not.
    static bool isAvailable(QNetworkInformation::Reachability reachability);

signals:
    void reachabilityChanged(QNetworkInformation::Reachability reachability);
};

// The platform's default backend, loaded once for the process
// (QNetworkInformation is process-wide).
class SystemReachability : public ReachabilitySource
{
    Q_OBJECT
public:
    explicit SystemReachability(QObject* parent = nullptr);

    bool hasBackend() const override;
    QNetworkInformation::Reachability reachability() const override;

private:
    QNetworkInformation* m_information = nullptr;
};
