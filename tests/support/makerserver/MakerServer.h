#pragma once

// The maker's firmware and update servers, played on 127.0.0.1 for tests and
// demos: the version information pages, the firmware files, the program
// packages and the offline tool page, over HTTP and HTTPS, with faults a test
// switches on per path between steps and a log of every request.
//
// The server always runs on a thread of its own, so code under test that
// waits in a nested event loop (or blocks) sees it answer as a real server
// would. It listens on 127.0.0.1 only, never on another address.
//
// Threads: the constructor, startInThread(), stop(), setRefusingConnections(),
// reset(), the destructor and the address getters belong to the thread that
// made the object (the test's main thread). Every other content, fault and
// log function may be called from any thread at any time, also while
// requests are being answered; a change applies to requests that arrive
// after it.
//
// Endpoints (GET; paths are matched fully decoded, queries as QUrl::query() gives them):
//   /upinfo_test.aspx?proj_name=<name>        200, JSON array, see VersionInfo;
//   /upinfo_local_test.aspx?proj_name=<name>  an unknown or missing name gives "[]"
//   /dnfile_test.aspx?f_sn=<serial>           200, application/octet-stream, the
//                                             file of that serial (153..156 by
//                                             default); no such file gives 404
//   /upgrade/ToneBench2/mac/ToneBench2.pkg    200, application/octet-stream, the
//   /upgrade/TestToneBench2/mac/ToneBench2.pkg  package (any path set with
//                                             setPackage() is served the same way)
//   /limit/R1_R2 Firmware Upgrade Tool.exe    200, a small HTML page (the offline
//                                             tool's page, opened in a browser only)
//   anything else, and any method but GET      404 with a small HTML page
// Every answer carries Content-Length (unless a fault drops it) and
// "Connection: close"; the connection is closed after each answer. Over
// HTTPS a whole answer of the length it announced leaves the close to the
// client for up to 10 s (see MakerTransfer): a faulty answer (cut, stalled,
// without or with a wrong length) is closed by the server as over HTTP.
//
// In a test (link tb_makerserver):
//   LoopbackCertificate cert;                 // initTestCase()
//   QVERIFY(cert.create());
//   MakerServer::Options options;
//   options.https = true;
//   options.certificate = cert.certificate();
//   options.privateKey = cert.privateKey();
//   QVERIFY(m_server.startInThread(options)); // HTTP and HTTPS on free ports
//   cert.trustInThisProcess();                // before the first HTTPS request
//   // point the code's server settings at m_server.httpBase() / httpsBase()
//   m_server.reset();                         // init()
//   MakerServer::Fault slow;
//   slow.headerDelayMs = 2500;
//   m_server.setFault("/upinfo_test.aspx?proj_name=R2MCU", slow);

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class MakerState;
class QObject;
class QThread;

class MakerServer
{
public:
    // The decoded paths of the endpoints, for fault targets and log checks.
    static const QString kInfoPath;            // "/upinfo_test.aspx"
    static const QString kLocalInfoPath;       // "/upinfo_local_test.aspx"
    static const QString kFirmwarePath;        // "/dnfile_test.aspx"
    static const QString kReleasePackagePath;  // "/upgrade/ToneBench2/mac/ToneBench2.pkg"
    static const QString kTestPackagePath;     // "/upgrade/TestToneBench2/mac/ToneBench2.pkg"
    static const QString kOfflineToolPath;     // "/limit/R1_R2 Firmware Upgrade Tool.exe"
    // The offline tool page as it stands in a URL ("/limit/R1_R2%20Firmware%20Upgrade%20Tool.exe").
    static const QString kOfflineToolUrlPath;

    // Which version page a VersionInfo is set on.
    enum class InfoPage { UpInfo, UpInfoLocal, Both };

    // The first element of a version page's answer:
    //   {"f_ver": version, "f_remark": remark, "f_remark_en": remarkEn, "f_sha256": <hex>}
    // "f_sha256" is the SHA-256 of the file that version downloads, taken from
    // the file's current bytes at the time of the request: R1MCU -> f_sn 153,
    // R1OTG -> 154, R2MCU -> 155, R2OTG -> 156, "ToneBench2--mac" -> the
    // release package on /upinfo_test.aspx and the test package on
    // /upinfo_local_test.aspx. sha256Override replaces it (a wrong digest);
    // withSha256 = false leaves the field out. A project without a file gets no
    // "f_sha256".
    struct VersionInfo
    {
        QString version;
        QString remark;    // Chinese release notes
        QString remarkEn;  // English release notes
        bool withSha256 = true;
        QString sha256Override;
    };

    // A fault of one target. A target is a decoded path with its query
    // ("/upinfo_test.aspx?proj_name=R2MCU"), which applies to that request
    // only, or a bare path ("/dnfile_test.aspx"), which applies to every query
    // of the path without a fault of its own. Fields left at their defaults do
    // nothing, so faults combine (a throttled body cut off after N bytes, a
    // delay before a 503, ...).
    struct Fault
    {
        // Replaces the answer's status (0: the endpoint's own). A 2xx status
        // keeps the endpoint's body; any other status sends a small HTML page
        // instead, unless body is set.
        int status = 0;
        // Statuses used one per request, in order, from the first request
        // after setFault(); once they are used up, status applies again.
        // {503, 503, 200}: two failures, then the endpoint's answer.
        QList<int> statusSequence;
        // Replaces the body (bad JSON, "[]", "{}", an HTML page, an empty
        // body, odd versions such as [{"f_ver":"../../x"}]). The Content-Type
        // stays the endpoint's unless contentType is set.
        std::optional<QByteArray> body;
        QByteArray contentType;
        // Milliseconds between the request's arrival and the status line.
        int headerDelayMs = 0;
        // Sends the headers and this many body bytes, then nothing more; the
        // connection stays open until the client gives up or the server stops.
        qint64 stallAfterBytes = -1;
        // Sends the headers (with the full Content-Length) and this many body
        // bytes, then closes the connection: a transfer cut off. Qt 6.4's
        // client reports this as RemoteHostClosedError, but over plain HTTP
        // now and then as NoError with the short body: a client knows a
        // complete body only by comparing its size with Content-Length.
        qint64 cutAfterBytes = -1;
        // Sends the body in pieces of throttleBytes, one every
        // throttleIntervalMs (the first with the headers). Both must be > 0.
        qint64 throttleBytes = 0;
        int throttleIntervalMs = 0;
        // Leaves Content-Length out: the body ends when the connection closes.
        bool omitContentLength = false;
        // Announces this Content-Length instead of the body's size (>= 0); the
        // body sent stays the same (a server announcing 2 GB, then stalling).
        qint64 announcedLength = -1;
        // Answers with a redirect to this Location: a path on the same origin
        // ("/upgrade/x.pkg") or an absolute URL of another origin. The status
        // is 302 unless status (or the sequence) gives another 3xx.
        QString redirectTo;
    };

    // One request as it arrived.
    struct Request
    {
        QByteArray method;   // "GET"
        QString path;        // decoded: "/limit/R1_R2 Firmware Upgrade Tool.exe"
        QString query;       // "proj_name=R2MCU", "" when none
        QByteArray userAgent;
        QList<QPair<QByteArray, QByteArray>> headers;  // as sent, names included
        qint64 arrivalMs = 0;  // since startInThread()
        // Answers still running (headers waiting, body being sent, stalled,
        // connection not yet closed) when this request arrived, itself not counted.
        int inFlight = 0;
        bool secure = false;   // came over HTTPS

        // Case-insensitive header lookup; empty when absent.
        QByteArray header(const QByteArray& name) const;
    };

    struct Options
    {
        bool http = true;
        // HTTPS needs a certificate for 127.0.0.1 and its key (LoopbackCertificate).
        bool https = false;
        QSslCertificate certificate;
        QSslKey privateKey;
        quint16 httpPort = 0;   // 0: a free port
        quint16 httpsPort = 0;
    };

    // The content starts at the defaults (see reset()).
    MakerServer();
    ~MakerServer();  // stops
    MakerServer(const MakerServer&) = delete;
    MakerServer& operator=(const MakerServer&) = delete;

    // Listens on 127.0.0.1 on its own thread; returns once the listeners are
    // up. False (with a reason) when a port cannot be had, HTTPS lacks its
    // certificate, or the server already runs.
    bool startInThread(const Options& options, QString* error = nullptr);
    bool startInThread();  // HTTP only, on a free port
    // Closes every connection and the listeners, and ends the thread. The
    // content, faults and log stay.
    void stop();
    bool isRunning() const;

    // "http://127.0.0.1:<port>", "https://127.0.0.1:<port>"; empty when not served.
    QUrl httpBase() const;
    QUrl httpsBase() const;
    quint16 httpPort() const { return m_httpPort; }
    quint16 httpsPort() const { return m_httpsPort; }

    // Content. Defaults: R1MCU and R2MCU "1.3.0", R1OTG and R2OTG "1.1.2",
    // "ToneBench2--mac" "1.2.9" on /upinfo_test.aspx and "1.3.0" on
    // /upinfo_local_test.aspx, each with Chinese and English notes; firmware
    // files of 32 KiB and packages of 1 MiB of defaultBytes() seeded with
    // "firmware-<serial>" and the package path.
    void setVersionInfo(const QString& project, const VersionInfo& info, InfoPage page = InfoPage::Both);
    void removeVersionInfo(const QString& project, InfoPage page = InfoPage::Both);
    void setFirmwareFile(int serial, const QByteArray& bytes);
    void setPackage(const QString& path, const QByteArray& bytes);
    QByteArray firmwareFile(int serial) const;   // empty when none
    QByteArray package(const QString& path) const;
    QString firmwareSha256(int serial) const;    // lower-case hex; empty when none
    QString packageSha256(const QString& path) const;

    // Deterministic bytes: the same seed and size give the same bytes in
    // every run and process.
    static QByteArray defaultBytes(const QByteArray& seed, qint64 size);

    // Faults.
    void setFault(const QString& target, const Fault& fault);
    void clearFault(const QString& target);
    void clearFaults();
    // Refusing: the listeners close, so new connections are refused
    // (connections already open go on). Accepting again listens on the same
    // ports. False when a port cannot be had again or the server is stopped.
    bool setRefusingConnections(bool refuse);

    // The request log, in order of arrival.
    QList<Request> requests() const;
    // Requests of one decoded path (every path when empty).
    int requestCount(const QString& path = {}) const;
    void clearRequests();
    // Answers running now, counted as in Request::inFlight.
    int transfersInFlight() const;
    // The clock of Request::arrivalMs.
    qint64 elapsedMs() const;

    // Back to the default content, no faults, an empty log, accepting
    // connections. For a test's init().
    void reset();

private:
    void runOnServerThread(const std::function<void()>& work);

    std::unique_ptr<MakerState> m_state;
    QThread* m_thread = nullptr;
    QObject* m_host = nullptr;  // lives on m_thread; owns the listeners
    quint16 m_httpPort = 0;
    quint16 m_httpsPort = 0;
};
