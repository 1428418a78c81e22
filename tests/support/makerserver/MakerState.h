#pragma once

// What the maker's servers hold and how they answer: the content, the
// faults, the request log and the count of answers in flight. The control
// thread changes it while the server thread answers, so everything goes
// through one mutex, and an answer is planned whole under it: a request sees
// either all of a change or none of it.

#include "MakerServer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QMutex>

class MakerState
{
public:
    // One answer, decided when its request arrives.
    struct Plan
    {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QByteArray location;  // empty: no Location header
        bool sendLength = true;
        qint64 announcedLength = -1;  // Content-Length sent instead of the body's (when >= 0)
        int headerDelayMs = 0;
        qint64 stallAfterBytes = -1;
        qint64 cutAfterBytes = -1;
        qint64 throttleBytes = 0;
        int throttleIntervalMs = 0;
    };

    MakerState();

    void resetContent();
    void setVersionInfo(const QString& project, const MakerServer::VersionInfo& info, MakerServer::InfoPage page);
    void removeVersionInfo(const QString& project, MakerServer::InfoPage page);
    void setFirmwareFile(int serial, const QByteArray& bytes);
    void setPackage(const QString& path, const QByteArray& bytes);
    QByteArray firmwareFile(int serial) const;
    QByteArray package(const QString& path) const;

    void setFault(const QString& target, const MakerServer::Fault& fault);
    void clearFault(const QString& target);
    void clearFaults();

    // Logs the request (its arrival time and in-flight count are filled in
    // here), counts its answer in flight and plans the answer.
    Plan arrive(MakerServer::Request& request);
    // An answer has ended (sent and closed, or its connection lost).
    void depart();

    QList<MakerServer::Request> requests() const;
    int requestCount(const QString& path) const;
    void clearRequests();
    int inFlight() const;
    qint64 elapsedMs() const;
    void restartClock();

    static QByteArray sha256Hex(const QByteArray& bytes);
    // "Service Unavailable" for 503: taken from the names of Qt HTTP Server's
    // status codes, so any status a test picks reads sensibly.
    static QByteArray reasonPhrase(int status);

private:
    struct FaultEntry
    {
        MakerServer::Fault fault;
        int used = 0;  // requests answered under this fault, for the status sequence
    };

    Plan endpointPlan(const MakerServer::Request& request) const;
    Plan versionPlan(const QString& path, const QString& project) const;
    QString fileSha256For(const QString& path, const QString& project) const;
    static void applyFault(FaultEntry& entry, Plan& plan);

    mutable QMutex m_mutex;
    QHash<QString, MakerServer::VersionInfo> m_upInfo;
    QHash<QString, MakerServer::VersionInfo> m_upInfoLocal;
    QMap<int, QByteArray> m_firmware;
    QHash<QString, QByteArray> m_packages;
    QHash<QString, FaultEntry> m_faults;
    QList<MakerServer::Request> m_log;
    int m_inFlight = 0;
    QElapsedTimer m_clock;
};
