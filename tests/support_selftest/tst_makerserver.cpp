/*
 * Drives a MakerServer through loopback sockets, over HTTP and HTTPS, and checks its default
 * content, its faults, its request log and its count of answers in flight. One server and one
 * certificate serve the whole class; init() resets the server before each test. fetch() goes
 * through Qt's network client, while rawGet() and the socket tests look at the bytes and at who
 * closes the connection. The server answers on its own thread, so counts that change after the
 * client has finished are polled with QTRY_COMPARE_WITH_TIMEOUT.
 */
#include "TestMain.h"

#include "LoopbackCertificate.h"
#include "MakerServer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// The tests compare the whole header value, charset included.
const QByteArray kJson = "application/json; charset=utf-8";
const QByteArray kBinary = "application/octet-stream";
const QByteArray kHtml = "text/html; charset=utf-8";

// What fetch() saw of one reply. Status and error are separate facts: an answer cut off in its
// body has status 200 and a network error. When finished is false, the time limit ran out and the
// rest holds what had come so far.
struct Fetched
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray contentLength;
    QByteArray location;
    qint64 elapsedMs = 0;
    int pieces = 0;  // readyRead signals
    bool finished = false;
};

// Anything but an array that starts with an object gives an empty object, so a version read from
// "[]" or from an HTML page is an empty string.
QJsonObject firstElement(const QByteArray& body)
{
    const QJsonArray array = QJsonDocument::fromJson(body).array();
    return array.isEmpty() ? QJsonObject() : array.first().toObject();
}

// The log as the server saw it, for a failure message.
QString describe(const QList<MakerServer::Request>& log)
{
    QStringList lines;
    // One entry reads like: GET /a over HTTP at 12 ms, 0 in flight.
    for (const MakerServer::Request& r : log)
        lines << QStringLiteral("%1 %2 over %3 at %4 ms, %5 in flight")
                     .arg(QString::fromLatin1(r.method), r.path, r.secure ? "HTTPS" : "HTTP")
                     .arg(r.arrivalMs)
                     .arg(r.inFlight);
    return lines.join(QStringLiteral("; "));
}

// Lowercase hex, 64 digits, worked out here so that the server's own firmwareSha256() has
// something to be compared with.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class TestMakerServer : public QObject
{
    Q_OBJECT

    LoopbackCertificate m_cert;
    MakerServer m_server;
    // The TLS defaults from before the test's authority was trusted; httpsTrust() puts them back
    // to act as a client that does not know it.
    QSslConfiguration m_untrusted;
    // Renewed for each test, so that connections a manager keeps open do not reach into the next
    // one.
    std::unique_ptr<QNetworkAccessManager> m_nam;

    // Joined as text so that a query in the argument stays a query; QUrl::setPath() would escape
    // its question mark.
    QUrl http(const QString& pathAndQuery) const { return QUrl(m_server.httpBase().toString() + pathAndQuery); }
    QUrl https(const QString& pathAndQuery) const { return QUrl(m_server.httpsBase().toString() + pathAndQuery); }

    // Without a manager of its own the request goes through m_nam. The wait runs the event loop,
    // so timers and other replies of the calling test go on meanwhile.
    Fetched fetch(const QNetworkRequest& request, QNetworkAccessManager* nam = nullptr)
    {
        Fetched f;
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = (nam ? nam : m_nam.get())->get(request);
        // The lambda writes into the local f, so the reply has to be deleted before this function
        // returns.
        connect(reply, &QNetworkReply::readyRead, reply, [&f, reply] {
            f.body += reply->readAll();
            ++f.pieces;
        });
        // The reply reports from the event loop, which does not run between get() and this line,
        // so the spy misses nothing.
        QSignalSpy done(reply, &QNetworkReply::finished);
        f.finished = done.wait(15000);
        f.elapsedMs = clock.elapsed();
        // Takes bytes that no readyRead has handed over; they do not count as a piece.
        f.body += reply->readAll();
        f.error = reply->error();
        f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        f.contentType = reply->rawHeader("Content-Type");
        f.contentLength = reply->rawHeader("Content-Length");
        f.location = reply->rawHeader("Location");
        delete reply;
        return f;
    }
    Fetched fetch(const QUrl& url) { return fetch(QNetworkRequest(url)); }

    // Sends a raw request and returns everything until the server closes.
    QByteArray rawGet(const QByteArray& request)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_server.httpPort());
        // An empty result stands for a failed connection.
        if (!socket.waitForConnected(5000))
            return {};
        socket.write(request);
        // Over plain HTTP the server closes after its answer, and that close is the end looked for
        // here. The wait blocks this thread, which works because the server has a thread of its
        // own.
        socket.waitForDisconnected(10000);
        return socket.readAll();
    }

    // An empty string means that the answer held no version.
    QString fetchVersion(const QString& pathAndQuery)
    {
        return firstElement(fetch(http(pathAndQuery)).body).value("f_ver").toString();
    }

private slots:
    void initTestCase()
    {
        QString error;
        // The certificate has to exist before the options are filled, because a start with HTTPS
        // needs it.
        QVERIFY2(m_cert.create({}, &error), qPrintable(error));
        MakerServer::Options options;
        options.https = true;
        options.certificate = m_cert.certificate();
        options.privateKey = m_cert.privateKey();
        QVERIFY2(m_server.startInThread(options, &error), qPrintable(error));
        QCOMPARE(m_server.httpBase().host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(m_server.httpsBase().host(), QStringLiteral("127.0.0.1"));
        // Saved before the next line changes the defaults for the whole process; in the other
        // order this copy would trust the authority too.
        m_untrusted = QSslConfiguration::defaultConfiguration();
        m_cert.trustInThisProcess();
    }

    void init()
    {
        // Brings back the default content, drops faults and accepts connections again, whatever
        // the test before left behind, even when it failed halfway.
        m_server.reset();
        m_nam = std::make_unique<QNetworkAccessManager>();
    }

    void cleanup() { m_nam.reset(); }

    // Qt Test calls a data function before init(), so the digests and bytes below are read from
    // the server as the start left it. The default bytes depend only on their seed and size, so
    // they still hold after the reset before each row.
    void endpoints_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");     // exact; empty: not compared
        QTest::addColumn<QString>("version");     // first element's "f_ver"; null: not JSON
        QTest::addColumn<QString>("sha256");

        const QString info = MakerServer::kInfoPath + "?proj_name=";
        const QString local = MakerServer::kLocalInfoPath + "?proj_name=";
        // Each project goes with one firmware serial: R1MCU with 153, R1OTG with 154, R2MCU with
        // 155 and R2OTG with 156. The digest in the answer has to be that of the file with this
        // serial.
        QTest::newRow("R1MCU") << info + "R1MCU" << 200 << kJson << QByteArray() << "1.3.0" << m_server.firmwareSha256(153);
        QTest::newRow("R1OTG") << info + "R1OTG" << 200 << kJson << QByteArray() << "1.1.2" << m_server.firmwareSha256(154);
        QTest::newRow("R2MCU") << info + "R2MCU" << 200 << kJson << QByteArray() << "1.3.0" << m_server.firmwareSha256(155);
        QTest::newRow("R2OTG") << local + "R2OTG" << 200 << kJson << QByteArray() << "1.1.2" << m_server.firmwareSha256(156);
        // The program has a different version and package on each page: 1.2.9 with the release
        // package here, 1.3.0 with the test package on the local page.
        QTest::newRow("program, release page")
            << info + "ToneBench2--mac" << 200 << kJson << QByteArray() << "1.2.9"
            << m_server.packageSha256(MakerServer::kReleasePackagePath);
        QTest::newRow("program, test page")
            << local + "ToneBench2--mac" << 200 << kJson << QByteArray() << "1.3.0"
            << m_server.packageSha256(MakerServer::kTestPackagePath);
        // A project that is unknown or not given is no HTTP error: the answer is status 200 with
        // an empty array.
        QTest::newRow("unknown project") << info + "R3MCU" << 200 << kJson << QByteArray("[]") << QString() << QString();
        QTest::newRow("no project") << MakerServer::kInfoPath << 200 << kJson << QByteArray("[]") << QString() << QString();
        for (int serial = 153; serial <= 156; ++serial) {
            QTest::addRow("firmware %d", serial) << MakerServer::kFirmwarePath + "?f_sn=" + QString::number(serial) << 200
                                                << kBinary << m_server.firmwareFile(serial) << QString() << QString();
        }
        // One past the last serial. Unlike an unknown project, an unknown file is a 404.
        QTest::newRow("unknown serial") << MakerServer::kFirmwarePath + "?f_sn=157" << 404 << kHtml << QByteArray()
                                        << QString() << QString();
        QTest::newRow("release package") << MakerServer::kReleasePackagePath << 200 << kBinary
                                         << m_server.package(MakerServer::kReleasePackagePath) << QString() << QString();
        QTest::newRow("test package") << MakerServer::kTestPackagePath << 200 << kBinary
                                      << m_server.package(MakerServer::kTestPackagePath) << QString() << QString();
        QTest::newRow("offline tool page") << MakerServer::kOfflineToolUrlPath << 200 << kHtml << QByteArray() << QString()
                                           << QString();
        // A path that looks much like kInfoPath gets no version either; paths have to match in
        // full.
        QTest::newRow("anything else") << "/upinfo.aspx?proj_name=R2MCU" << 404 << kHtml << QByteArray() << QString()
                                       << QString();
    }

    void endpoints()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        QFETCH(QString, sha256);

        const Fetched f = fetch(http(target));
        QVERIFY(f.finished);
        QCOMPARE(f.status, status);
        QCOMPARE(f.contentType, contentType);
        // The announced length has to match what came, for error pages as well.
        QCOMPARE(f.contentLength, QByteArray::number(f.body.size()));
        // An empty column leaves the bytes unchecked, as for the HTML pages, whose text is not
        // fixed here.
        if (!body.isEmpty())
            QCOMPARE(f.body, body);
        if (contentType == kHtml)
            QVERIFY(f.body.startsWith("<!DOCTYPE html>"));
        // Null, not merely empty, marks the rows without a version.
        if (!version.isNull()) {
            const QJsonObject first = firstElement(f.body);
            QCOMPARE(first.value("f_ver").toString(), version);
            // Both remarks must hold some text by default; what it says is left open.
            QVERIFY(!first.value("f_remark").toString().isEmpty());
            QVERIFY(!first.value("f_remark_en").toString().isEmpty());
            QCOMPARE(first.value("f_sha256").toString(), sha256);
        }
    }

    void defaultSizesAndBytes()
    {
        QCOMPARE(m_server.firmwareFile(155).size(), 32 * 1024);
        QCOMPARE(m_server.package(MakerServer::kReleasePackagePath).size(), 1024 * 1024);
        // The two packages differ, so a test can tell from the bytes which one it was given.
        QVERIFY(m_server.package(MakerServer::kReleasePackagePath) != m_server.package(MakerServer::kTestPackagePath));
        // The same seed and size give the same bytes at each call, so tests can work out the
        // expected content without asking the server.
        QCOMPARE(MakerServer::defaultBytes("seed", 13), MakerServer::defaultBytes("seed", 13));
        QCOMPARE(MakerServer::defaultBytes("seed", 13).size(), 13);
        QVERIFY(MakerServer::defaultBytes("seed", 64) != MakerServer::defaultBytes("seeds", 64));
        // The size only decides where the bytes stop: 64 bytes from a seed begin with the 13 bytes
        // from the same seed.
        QVERIFY(MakerServer::defaultBytes("seed", 64).startsWith(MakerServer::defaultBytes("seed", 13)));
    }

    void versionInfoControls()
    {
        const QString r2mcu = MakerServer::kInfoPath + "?proj_name=R2MCU";
        const QString r2mcuLocal = MakerServer::kLocalInfoPath + "?proj_name=R2MCU";

        MakerServer::VersionInfo info;
        info.version = "2.0.0";
        info.remark = QStringLiteral("中文说明");
        info.remarkEn = "English notes";
        // With a page named, the other page keeps its entry: the local one still says 1.3.0 below.
        m_server.setVersionInfo("R2MCU", info, MakerServer::InfoPage::UpInfo);
        QJsonObject first = firstElement(fetch(http(r2mcu)).body);
        QCOMPARE(first.value("f_ver").toString(), QStringLiteral("2.0.0"));
        QCOMPARE(first.value("f_remark").toString(), QStringLiteral("中文说明"));
        QCOMPARE(first.value("f_remark_en").toString(), QStringLiteral("English notes"));
        QCOMPARE(first.value("f_sha256").toString(), m_server.firmwareSha256(155));
        QCOMPARE(fetchVersion(r2mcuLocal), QStringLiteral("1.3.0"));

        // An override is sent as it stands, even when it is no full digest and matches no file.
        info.sha256Override = "00ff";
        m_server.setVersionInfo("R2MCU", info);
        QCOMPARE(firstElement(fetch(http(r2mcu)).body).value("f_sha256").toString(), QStringLiteral("00ff"));
        // The override "00ff" is still set here, so this also shows that withSha256 = false wins
        // over it.
        info.withSha256 = false;
        m_server.setVersionInfo("R2MCU", info);
        QVERIFY(!firstElement(fetch(http(r2mcu)).body).contains("f_sha256"));

        // The digest follows the file the version downloads.
        m_server.setFirmwareFile(156, "abc");
        QCOMPARE(firstElement(fetch(http(MakerServer::kInfoPath + "?proj_name=R2OTG")).body).value("f_sha256").toString(),
                 sha256("abc"));
        QCOMPARE(fetch(http(MakerServer::kFirmwarePath + "?f_sn=156")).body, QByteArray("abc"));
        QCOMPARE(m_server.firmwareSha256(156), sha256("abc"));

        // Without a page named, the entry goes from both pages, and the project then answers like
        // an unknown one.
        m_server.removeVersionInfo("R2MCU");
        QCOMPARE(fetch(http(r2mcu)).body, QByteArray("[]"));
        QCOMPARE(fetch(http(r2mcuLocal)).body, QByteArray("[]"));

        // A reset in the middle of a test has to undo the removed version and the three bytes of
        // serial 156 alike.
        m_server.reset();
        QCOMPARE(fetchVersion(r2mcu), QStringLiteral("1.3.0"));
        QCOMPARE(m_server.firmwareFile(156).size(), 32 * 1024);
    }

    // A faultStatus of 0 leaves the status to the endpoint, and an empty faultType leaves the
    // content type to the server. hasBody tells a fault with an empty body from a fault without
    // one, which an empty byte array alone could not do.
    void statusAndBody_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<bool>("hasBody");
        QTest::addColumn<QByteArray>("faultBody");
        QTest::addColumn<QByteArray>("faultType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");  // exact, or a fragment of an HTML page

        const QString r2mcu = MakerServer::kInfoPath + "?proj_name=R2MCU";
        const QString fw = MakerServer::kFirmwarePath + "?f_sn=155";
        // An error status without a body of its own replaces the endpoint's content with an HTML
        // page that names the status.
        QTest::newRow("500 gets an error page") << r2mcu << 500 << false << QByteArray() << QByteArray() << 500 << kHtml
                                                << QByteArray("500 Internal Server Error");
        QTest::newRow("404 on a firmware file") << fw << 404 << false << QByteArray() << QByteArray() << 404 << kHtml
                                                << QByteArray("404 Not Found");
        // With a body of its own the error keeps the endpoint's JSON type, and no HTML page is
        // made.
        QTest::newRow("500 with a JSON array") << r2mcu << 500 << true << QByteArray(R"([{"f_ver":"1.0.1"}])")
                                               << QByteArray() << 500 << kJson << QByteArray(R"([{"f_ver":"1.0.1"}])");
        QTest::newRow("not JSON") << r2mcu << 0 << true << QByteArray("not json") << QByteArray() << 200 << kJson
                                  << QByteArray("not json");
        QTest::newRow("empty array") << r2mcu << 0 << true << QByteArray("[]") << QByteArray() << 200 << kJson
                                     << QByteArray("[]");
        QTest::newRow("empty object") << r2mcu << 0 << true << QByteArray("{}") << QByteArray() << 200 << kJson
                                      << QByteArray("{}");
        QTest::newRow("HTML page") << r2mcu << 0 << true << QByteArray("<html><body>Login</body></html>")
                                   << QByteArray("text/html") << 200 << QByteArray("text/html")
                                   << QByteArray("<html><body>Login</body></html>");
        // Fault bodies go out as they are, so a version may hold any text and the client has to
        // cope with it.
        QTest::newRow("path version") << r2mcu << 0 << true << QByteArray(R"([{"f_ver":"../../x"}])") << QByteArray()
                                      << 200 << kJson << QByteArray(R"([{"f_ver":"../../x"}])");
        QTest::newRow("markup version") << r2mcu << 0 << true << QByteArray(R"([{"f_ver":"<b>1</b>"}])")
                                        << QByteArray() << 200 << kJson << QByteArray(R"([{"f_ver":"<b>1</b>"}])");
        // Empty, but set: the answer is a 200 with no bytes and not the default firmware file.
        QTest::newRow("empty firmware file") << fw << 0 << true << QByteArray() << QByteArray() << 200 << kBinary
                                             << QByteArray();
        // A success status changes only the status line; the file is still sent.
        QTest::newRow("2xx keeps the body") << MakerServer::kFirmwarePath + "?f_sn=153" << 203 << false << QByteArray()
                                            << QByteArray() << 203 << kBinary << m_server.firmwareFile(153);
    }

    void statusAndBody()
    {
        QFETCH(QString, request);
        QFETCH(int, faultStatus);
        QFETCH(bool, hasBody);
        QFETCH(QByteArray, faultBody);
        QFETCH(QByteArray, faultType);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);

        MakerServer::Fault fault;
        fault.status = faultStatus;
        // Left unset otherwise, which keeps the endpoint's content or brings the error page.
        if (hasBody)
            fault.body = faultBody;
        fault.contentType = faultType;
        // Only the path is used, so the fault sits on the bare path and holds for any query.
        m_server.setFault(QUrl(request).path(), fault);

        const Fetched f = fetch(http(request));
        QVERIFY(f.finished);
        QCOMPARE(f.status, status);
        // Qt's client reports statuses from 400 up as errors, although the answer itself came
        // whole.
        QCOMPARE(f.error == QNetworkReply::NoError, status < 400);
        QCOMPARE(f.contentType, contentType);
        QCOMPARE(f.contentLength, QByteArray::number(f.body.size()));
        // Made pages are searched for a fragment. The "HTML page" row has the plain type
        // text/html, which is not kHtml, so its body is compared in full.
        if (contentType == kHtml)
            QVERIFY2(f.body.contains(body), f.body.constData());
        else
            QCOMPARE(f.body, body);
    }

    // A fault may be set on a path with its query or on the bare path. The one with the query is
    // looked for first, and the bare one serves the queries that have none of their own.
    void faultTargets()
    {
        const QString r2mcu = MakerServer::kInfoPath + "?proj_name=R2MCU";
        const QString r2otg = MakerServer::kInfoPath + "?proj_name=R2OTG";
        MakerServer::Fault gone;
        gone.status = 503;
        MakerServer::Fault empty;
        empty.body = QByteArray("[]");

        m_server.setFault(r2mcu, gone);
        QCOMPARE(fetch(http(r2mcu)).status, 503);
        QCOMPARE(fetch(http(r2otg)).status, 200);  // another query of the path
        QCOMPARE(fetch(http(MakerServer::kLocalInfoPath + "?proj_name=R2MCU")).status, 200);  // another path

        m_server.setFault(MakerServer::kInfoPath, empty);  // the bare path: every query without its own
        QCOMPARE(fetch(http(r2mcu)).status, 503);
        QCOMPARE(fetch(http(r2otg)).body, QByteArray("[]"));

        // With its own fault gone, the query falls back to the one on the bare path, not to the
        // normal answer.
        m_server.clearFault(r2mcu);
        QCOMPARE(fetch(http(r2mcu)).body, QByteArray("[]"));
        m_server.clearFaults();
        QCOMPARE(fetchVersion(r2mcu), QStringLiteral("1.3.0"));
    }

    // Each answer uses up one status of the sequence. After the last one the fixed status holds,
    // and where that is 0 the endpoint answers as usual: {503} with 404 gives 503, 404, 404.
    void statusSequence_data()
    {
        QTest::addColumn<QList<int>>("sequence");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("two failures, then the answer") << QList<int>{503, 503, 200} << 0 << QList<int>{503, 503, 200, 200};
        QTest::newRow("then the fixed status") << QList<int>{503} << 404 << QList<int>{503, 404, 404};
        QTest::newRow("500 then the endpoint") << QList<int>{500} << 0 << QList<int>{500, 200};
    }

    void statusSequence()
    {
        QFETCH(QList<int>, sequence);
        QFETCH(int, status);
        QFETCH(QList<int>, expected);

        MakerServer::Fault fault;
        fault.statusSequence = sequence;
        fault.status = status;
        for (int round = 0; round < 2; ++round) {
            // Setting the fault again starts its sequence over.
            m_server.setFault(MakerServer::kFirmwarePath, fault);
            // The expected lists are longer than their sequences, so that the answers after the
            // end are checked too.
            for (int i = 0; i < expected.size(); ++i) {
                const Fetched f = fetch(http(MakerServer::kFirmwarePath + "?f_sn=155"));
                QCOMPARE(f.status, expected.at(i));
                // Where a 200 comes, be it from the sequence or from the endpoint, the file has to
                // come with it.
                if (f.status == 200)
                    QCOMPARE(f.body, m_server.firmwareFile(155));
            }
        }
    }

    void headerDelay()
    {
        MakerServer::Fault slow;
        slow.headerDelayMs = 600;
        m_server.setFault(MakerServer::kInfoPath, slow);
        const Fetched f = fetch(http(MakerServer::kInfoPath + "?proj_name=R2MCU"));
        QCOMPARE(f.error, QNetworkReply::NoError);
        // The clock starts before the request leaves, so the whole delay falls within it; 50 ms
        // are left as slack.
        QVERIFY2(f.elapsedMs >= 550, qPrintable(QString::number(f.elapsedMs)));
        QCOMPARE(firstElement(f.body).value("f_ver").toString(), QStringLiteral("1.3.0"));
    }

    // The answer is counted in flight from the request's arrival, not from its first byte, so a
    // client that leaves during the delay must bring the count back to 0.
    void clientGivesUpDuringDelay()
    {
        MakerServer::Fault slow;
        // The abort comes 200 ms after the request was seen and the wait at the end adds 900 ms,
        // so together they pass the 1000 ms of the delay.
        slow.headerDelayMs = 1000;
        m_server.setFault(MakerServer::kInfoPath, slow);
        QNetworkReply* reply = m_nam->get(QNetworkRequest(http(MakerServer::kInfoPath + "?proj_name=R2MCU")));
        // Waits until the request has reached the server; an abort before that would test nothing
        // on its side.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.transfersInFlight(), 1, 5000);
        QSignalSpy done(reply, &QNetworkReply::finished);
        QTimer::singleShot(200, reply, &QNetworkReply::abort);
        QVERIFY(done.wait(5000));
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        delete reply;
        // The client's abort closes the socket, and the server's thread notices that a little
        // later.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.transfersInFlight(), 0, 5000);
        // The delay runs out with nobody left to answer; the next request is served as usual.
        QTest::qWait(900);
        QCOMPARE(fetch(http(MakerServer::kFirmwarePath + "?f_sn=155")).status, 200);
    }

    void stall_data()
    {
        QTest::addColumn<qint64>("after");
        // 0 is a real stall, right after the headers; a negative value means none.
        QTest::newRow("headers only") << qint64(0);
        QTest::newRow("part of the body") << qint64(4096);
    }

    void stall()
    {
        QFETCH(qint64, after);
        MakerServer::Fault stall;
        stall.stallAfterBytes = after;
        m_server.setFault(MakerServer::kReleasePackagePath, stall);

        QNetworkReply* reply = m_nam->get(QNetworkRequest(http(MakerServer::kReleasePackagePath)));
        QByteArray received;
        connect(reply, &QNetworkReply::readyRead, reply, [&] { received += reply->readAll(); });
        QSignalSpy headers(reply, &QNetworkReply::metaDataChanged);
        // The headers alone must get through, even when not one byte of the body follows them.
        QVERIFY(headers.wait(5000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), after, 5000);
        // Leaves time for bytes sent beyond the stall to show up.
        QTest::qWait(300);
        QCOMPARE(received.size(), after);
        QVERIFY(!reply->isFinished());
        // A stalled answer stays in flight for as long as its connection is open.
        QCOMPARE(m_server.transfersInFlight(), 1);
        QCOMPARE(received, m_server.package(MakerServer::kReleasePackagePath).left(after));

        // The server does not end a stall by itself, so the client has to let go before the count
        // can fall.
        reply->abort();
        delete reply;
        QTRY_COMPARE_WITH_TIMEOUT(m_server.transfersInFlight(), 0, 5000);
    }

    void cutOff_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    void cutOff()
    {
        QFETCH(bool, secure);
        MakerServer::Fault cut;
        // A cut sends the first 4096 bytes and closes, where a stall would keep the connection
        // open.
        cut.cutAfterBytes = 4096;
        m_server.setFault(MakerServer::kReleasePackagePath, cut);
        const QByteArray head = m_server.package(MakerServer::kReleasePackagePath).left(4096);
        const QUrl url = secure ? https(MakerServer::kReleasePackagePath) : http(MakerServer::kReleasePackagePath);
        const Fetched f = fetch(url);
        QVERIFY(f.finished);
        // The full 1 MiB is still announced, and that is how a client can tell that the body is
        // short.
        QCOMPARE(f.contentLength, QByteArray::number(1024 * 1024));
        QCOMPARE(f.body, head);
        // Qt 6.4 now and then takes a plain-HTTP close for the end of the body.
        QVERIFY2(f.error == QNetworkReply::RemoteHostClosedError || (!secure && f.error == QNetworkReply::NoError),
                 qPrintable(QString::number(f.error)));

        if (!secure) {
            // On the wire: the headers, 4096 bytes, and the close.
            const QByteArray answer = rawGet("GET " + MakerServer::kReleasePackagePath.toUtf8() + " HTTP/1.1\r\n\r\n");
            // 1048576 is 1024 * 1024, the size of the whole package.
            QVERIFY(answer.contains("\r\nContent-Length: 1048576\r\n"));
            // The 4 skips the blank line that ends the headers. Nothing may follow the 4096 bytes.
            QCOMPARE(answer.mid(answer.indexOf("\r\n\r\n") + 4), head);
        }
    }

    void throttledBody()
    {
        // Bytes of a known size, so that the number of pieces is fixed: 256 KiB in pieces of 32
        // KiB are eight.
        const QByteArray bytes = MakerServer::defaultBytes("throttled", 256 * 1024);
        m_server.setPackage(MakerServer::kTestPackagePath, bytes);
        MakerServer::Fault slow;
        slow.throttleBytes = 32 * 1024;
        slow.throttleIntervalMs = 40;
        m_server.setFault(MakerServer::kTestPackagePath, slow);

        const Fetched f = fetch(https(MakerServer::kTestPackagePath));
        QCOMPARE(f.error, QNetworkReply::NoError);
        QCOMPARE(f.body, bytes);
        // Eight pieces, seven pauses of 40 ms between them. (Qt sends
        // downloadProgress at most every 100 ms, so the pieces are counted by
        // readyRead.)
        QVERIFY2(f.elapsedMs >= 250, qPrintable(QString::number(f.elapsedMs)));
        // Pieces that arrive close together may share one readyRead, so fewer than eight signals
        // are accepted.
        QVERIFY2(f.pieces >= 4, qPrintable(QString::number(f.pieces)));
    }

    void withoutContentLength()
    {
        MakerServer::Fault noLength;
        noLength.omitContentLength = true;
        m_server.setFault(MakerServer::kReleasePackagePath, noLength);
        const Fetched f = fetch(http(MakerServer::kReleasePackagePath));
        // Without a length the close marks the end of the body, so it is no error to the client.
        QCOMPARE(f.error, QNetworkReply::NoError);
        QVERIFY(f.contentLength.isEmpty());
        QCOMPARE(f.body, m_server.package(MakerServer::kReleasePackagePath));

        // Cut off without a length, the client cannot tell a short body.
        noLength.cutAfterBytes = 1000;
        m_server.setFault(MakerServer::kReleasePackagePath, noLength);
        // The cut body passes for a complete one of 1000 bytes, so only its size is checked.
        QCOMPARE(fetch(http(MakerServer::kReleasePackagePath)).body.size(), 1000);
    }

    // "requests" is 2 where the client follows and 1 where it stops at the redirect. The enum
    // values travel as int, and "landedSecure" tells whether the last request in the log came over
    // HTTPS.
    void redirect_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("landedSecure");

        const int noLessSafe = QNetworkRequest::NoLessSafeRedirectPolicy;
        const int sameOrigin = QNetworkRequest::SameOriginRedirectPolicy;
        const int manual = QNetworkRequest::ManualRedirectPolicy;
        const QString target = MakerServer::kReleasePackagePath;
        // The location is a bare path here, which the client resolves against the address it
        // asked, so the origin stays the same.
        QTest::newRow("same origin, followed") << false << target << 0 << sameOrigin << int(QNetworkReply::NoError) << 200 << 2
                                               << false;
        // Without a status of its own a redirect is a 302.
        QTest::newRow("manual: 302 and Location") << false << target << 0 << manual << int(QNetworkReply::NoError) << 302
                                                  << 1 << false;
        // A status set in the fault takes the place of the 302.
        QTest::newRow("307 when asked") << false << target << 307 << manual << int(QNetworkReply::NoError) << 307 << 1
                                        << false;
        // The host is the same, but scheme and port differ, and that makes it another origin.
        QTest::newRow("other origin, refused") << false << https(target).toString() << 0 << sameOrigin
                                               << int(QNetworkReply::InsecureRedirectError) << 302 << 1 << false;
        // This policy allows a step from HTTP up to HTTPS, so the second request arrives on the
        // other listener.
        QTest::newRow("http to https, followed") << false << https(target).toString() << 0 << noLessSafe
                                                 << int(QNetworkReply::NoError) << 200 << 2 << true;
        // The step down from HTTPS is refused by the client, and the target never sees a request.
        QTest::newRow("https to http, refused") << true << http(target).toString() << 0 << noLessSafe
                                                << int(QNetworkReply::InsecureRedirectError) << 302 << 1 << true;
    }

    void redirect()
    {
        QFETCH(bool, secure);
        QFETCH(QString, location);
        QFETCH(int, faultStatus);
        QFETCH(int, policy);
        QFETCH(int, error);
        QFETCH(int, status);
        QFETCH(int, requests);
        QFETCH(bool, landedSecure);

        MakerServer::Fault moved;
        moved.redirectTo = location;
        moved.status = faultStatus;
        m_server.setFault(MakerServer::kTestPackagePath, moved);

        QNetworkRequest request(secure ? https(MakerServer::kTestPackagePath) : http(MakerServer::kTestPackagePath));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
        const Fetched f = fetch(request);
        QVERIFY(f.finished);
        QCOMPARE(int(f.error), error);
        QCOMPARE(f.status, status);
        // Only a followed redirect ends in a 200, and then with the release package's bytes; in
        // the other rows the redirect itself is the answer.
        if (status == 200)
            QCOMPARE(f.body, m_server.package(MakerServer::kReleasePackagePath));
        else
            QCOMPARE(f.location, QUrl(location).toEncoded());

        const QList<MakerServer::Request> log = m_server.requests();
        // The whole log goes into the message, because a wrong count alone would not show which
        // request came too often.
        QVERIFY2(log.size() == requests, qPrintable(describe(log)));
        QCOMPARE(log.first().path, MakerServer::kTestPackagePath);
        QCOMPARE(log.last().path, requests == 2 ? MakerServer::kReleasePackagePath : MakerServer::kTestPackagePath);
        QCOMPARE(log.last().secure, landedSecure);
    }

    void refusingConnections()
    {
        // Kept to compare with the port after the pause: addresses handed out earlier have to work
        // again.
        const quint16 httpPort = m_server.httpPort();
        QVERIFY(m_server.setRefusingConnections(true));
        QCOMPARE(fetch(http(MakerServer::kReleasePackagePath)).error, QNetworkReply::ConnectionRefusedError);
        QCOMPARE(fetch(https(MakerServer::kReleasePackagePath)).error, QNetworkReply::ConnectionRefusedError);
        // A refused connection never becomes a request, so the log stays empty.
        QCOMPARE(m_server.requestCount(), 0);

        QVERIFY(m_server.setRefusingConnections(false));
        QCOMPARE(m_server.httpPort(), httpPort);
        QCOMPARE(fetch(http(MakerServer::kReleasePackagePath)).status, 200);
        QCOMPARE(fetch(https(MakerServer::kReleasePackagePath)).status, 200);

        QVERIFY(m_server.setRefusingConnections(true));
        // The next fetch would be refused if a reset left the listeners closed.
        m_server.reset();  // accepts again
        QCOMPARE(fetch(http(MakerServer::kFirmwarePath + "?f_sn=153")).status, 200);
    }

    void requestLog()
    {
        QNetworkRequest info(http(MakerServer::kInfoPath + "?proj_name=ToneBench2--mac"));
        info.setHeader(QNetworkRequest::UserAgentHeader, "KelvoToneBench2x2");
        info.setRawHeader("X-Probe", "first");
        QCOMPARE(fetch(info).status, 200);

        QNetworkRequest package(https(MakerServer::kTestPackagePath));
        package.setHeader(QNetworkRequest::UserAgentHeader, "KelvoToneBench2x2-Updater");
        QCOMPARE(fetch(package).status, 200);

        QCOMPARE(fetch(http(MakerServer::kOfflineToolUrlPath)).status, 200);

        // A POST to a path that exists: the server answers GET only, so this one gets a 404, but
        // it is logged all the same.
        QNetworkRequest form(http(MakerServer::kInfoPath));
        form.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkReply* post = m_nam->post(form, QByteArray("x=1"));
        QSignalSpy posted(post, &QNetworkReply::finished);
        QVERIFY(posted.wait(5000));
        QCOMPARE(post->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        delete post;

        const QList<MakerServer::Request> log = m_server.requests();
        QCOMPARE(log.size(), 4);
        QCOMPARE(log[0].method, QByteArray("GET"));
        QCOMPARE(log[0].path, MakerServer::kInfoPath);
        // The query is kept apart from the path and without its question mark.
        QCOMPARE(log[0].query, QStringLiteral("proj_name=ToneBench2--mac"));
        QCOMPARE(log[0].userAgent, QByteArray("KelvoToneBench2x2"));
        // Sent as X-Probe and found as x-probe: header names are looked up without regard to case.
        QCOMPARE(log[0].header("x-probe"), QByteArray("first"));
        // A header that was not sent reads as empty.
        QVERIFY(log[0].header("absent").isEmpty());
        QVERIFY(!log[0].secure);
        QCOMPARE(log[1].userAgent, QByteArray("KelvoToneBench2x2-Updater"));
        QCOMPARE(log[1].path, MakerServer::kTestPackagePath);
        QVERIFY(log[1].query.isEmpty());
        QVERIFY(log[1].secure);
        // Requested as kOfflineToolUrlPath but logged as kOfflineToolPath, so compare log entries
        // with the latter.
        QCOMPARE(log[2].path, MakerServer::kOfflineToolPath);
        QCOMPARE(log[3].method, QByteArray("POST"));
        // Entries stand in order of arrival; two may share a millisecond.
        for (int i = 1; i < log.size(); ++i)
            QVERIFY(log[i].arrivalMs >= log[i - 1].arrivalMs);
        // Arrival times and elapsedMs() are read from the same clock.
        QVERIFY(log.last().arrivalMs <= m_server.elapsedMs());

        // Counts by path alone: the GET with a query and the POST without one make 2.
        QCOMPARE(m_server.requestCount(MakerServer::kInfoPath), 2);
        QCOMPARE(m_server.requestCount(MakerServer::kFirmwarePath), 0);
        m_server.clearRequests();
        QCOMPARE(m_server.requestCount(), 0);
    }

    void transfersInFlight()
    {
        MakerServer::Fault hold;
        // Only the headers go out, which keeps this answer in flight for as long as the test needs
        // it.
        hold.stallAfterBytes = 0;
        m_server.setFault(MakerServer::kReleasePackagePath, hold);
        QNetworkReply* held = m_nam->get(QNetworkRequest(http(MakerServer::kReleasePackagePath)));
        // Makes sure that the held request is the first in the log before the second one is sent.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.transfersInFlight(), 1, 5000);

        QCOMPARE(fetch(http(MakerServer::kFirmwarePath + "?f_sn=155")).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.transfersInFlight(), 1, 5000);  // the finished one has closed
        const QList<MakerServer::Request> log = m_server.requests();
        QCOMPARE(log.size(), 2);
        // A request's inFlight counts the answers under way when it arrived, without its own: 0
        // for the held one, 1 for the one sent beside it.
        QCOMPARE(log[0].inFlight, 0);
        QCOMPARE(log[1].inFlight, 1);

        held->abort();
        delete held;
        QTRY_COMPARE_WITH_TIMEOUT(m_server.transfersInFlight(), 0, 5000);
        QCOMPARE(fetch(http(MakerServer::kFirmwarePath + "?f_sn=155")).status, 200);
        // With the held answer gone, a new request again finds none under way.
        QCOMPARE(m_server.requests().last().inFlight, 0);
    }

    void httpsTrust()
    {
        const QUrl url = https(MakerServer::kInfoPath + "?proj_name=R2MCU");
        // Takes the trust away for the whole process, so the next block is a client that does not
        // know the authority.
        QSslConfiguration::setDefaultConfiguration(m_untrusted);
        {
            // A manager of its own, so that no connection made while the authority was trusted is
            // used again.
            QNetworkAccessManager nam;
            const Fetched f = fetch(QNetworkRequest(url), &nam);
            QCOMPARE(f.error, QNetworkReply::SslHandshakeFailedError);
            // The handshake fails before any HTTP is spoken, so there is nothing to read.
            QVERIFY(f.body.isEmpty());
        }
        // Trust is put back here for this block and for the tests that follow.
        m_cert.trustInThisProcess();
        {
            QNetworkAccessManager nam;
            // Done without fetch(), which deletes its reply: the peer's certificate is read from
            // the reply afterwards.
            QNetworkReply* reply = nam.get(QNetworkRequest(url));
            QSignalSpy done(reply, &QNetworkReply::finished);
            QVERIFY(done.wait(10000));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(firstElement(reply->readAll()).value("f_ver").toString(), QStringLiteral("1.3.0"));
            QCOMPARE(reply->sslConfiguration().peerCertificate(), m_cert.certificate());
            delete reply;
        }
        // The certificate names the loopback address, and the authority signed it.
        const auto san = m_cert.certificate().subjectAlternativeNames();
        QCOMPARE(san.values(QSsl::IpAddressEntry), QStringList{"127.0.0.1"});
        QCOMPARE(m_cert.certificate().issuerInfo(QSslCertificate::CommonName),
                 m_cert.caCertificate().subjectInfo(QSslCertificate::CommonName));
    }

    // Over HTTPS a whole answer leaves the close to the client: Qt's client,
    // seeing the close before it has seen its request written out, would send
    // the request again. A faulty answer is closed by the server at once.
    void httpsClose_data()
    {
        QTest::addColumn<qint64>("cutAfter");
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<bool>("serverCloses");
        QTest::newRow("whole answer") << qint64(-1) << true << false;
        // Fewer bytes than announced, so the client cannot know the end without a close.
        QTest::newRow("cut off") << qint64(1000) << true << true;
        // All the bytes come, but with no length given only the close ends the body.
        QTest::newRow("without length") << qint64(-1) << false << true;
    }

    void httpsClose()
    {
        QFETCH(qint64, cutAfter);
        QFETCH(bool, withLength);
        QFETCH(bool, serverCloses);
        MakerServer::Fault fault;
        fault.cutAfterBytes = cutAfter;
        fault.omitContentLength = !withLength;
        m_server.setFault(MakerServer::kReleasePackagePath, fault);
        const QByteArray package = m_server.package(MakerServer::kReleasePackagePath);

        // A bare socket, because Qt's network client would close the connection itself and hide
        // which side did it.
        QSslSocket socket;
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_server.httpsPort());
        QVERIFY(socket.waitForEncrypted(10000));
        socket.write("GET " + MakerServer::kReleasePackagePath.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray answer;
        // Before the blank line has come, indexOf() gives -1 and this counts header bytes from
        // offset 3. The loop below needs at least 1000 bytes, more than the headers have, so it
        // does not stop early.
        auto body = [&answer] { return answer.mid(answer.indexOf("\r\n\r\n") + 4); };
        // Without a cut the whole package is expected, 1 MiB.
        const qint64 sent = cutAfter >= 0 ? cutAfter : package.size();
        while (body().size() < sent && socket.waitForReadyRead(10000))
            answer += socket.readAll();
        answer += socket.readAll();
        QCOMPARE(body(), package.left(sent));

        if (serverCloses) {
            // The close may have been seen already while reading, and waitForDisconnected() fails
            // on a socket that is no longer connected.
            QVERIFY(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(10000));
        } else {
            // A close from the server would come right after the answer.
            QVERIFY(!socket.waitForDisconnected(500));
            // The answer is sent but stays in flight while the server waits for the client, up to
            // the 10 seconds of kLingerMs; the 500 ms above lie well within that.
            QCOMPARE(m_server.transfersInFlight(), 1);
            // The client's close is what ends the transfer here.
            socket.disconnectFromHost();
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_server.transfersInFlight(), 0, 5000);
        QCOMPARE(m_server.requestCount(), 1);
    }

    // A client that blocks its thread (as the code under test may) still gets
    // its answer, and a request that arrives in two pieces is read whole.
    void blockingClientAndRawAnswer()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_server.httpPort());
        QVERIFY(socket.waitForConnected(5000));
        // The headers stop short of the blank line, so the request is not complete.
        socket.write("GET /upinfo_test.aspx?proj_name=R2MCU HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        // Pushes the first piece out alone; without it both pieces could go out in one write.
        QVERIFY(socket.waitForBytesWritten(5000));
        // Gives the server time to read the first piece, so that the empty log below means
        // something.
        QThread::msleep(50);
        QCOMPARE(m_server.requestCount(), 0);  // half a request is not one yet
        socket.write("User-Agent: raw\r\n\r\n");
        // Waits on the server's close without running an event loop.
        QVERIFY(socket.waitForDisconnected(5000));
        const QByteArray answer = socket.readAll();

        const qsizetype split = answer.indexOf("\r\n\r\n");
        QVERIFY(split > 0);
        // Keeps the line end of the last header, so each header can be looked for with a line end
        // on both sides.
        const QByteArray head = answer.left(split + 2);
        const QByteArray body = answer.mid(split + 4);
        QVERIFY2(head.startsWith("HTTP/1.1 200 OK\r\n"), head.constData());
        QVERIFY(head.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
        QVERIFY(head.contains("\r\nConnection: close\r\n"));
        QCOMPARE(firstElement(body).value("f_ver").toString(), QStringLiteral("1.3.0"));
        // value() gives an empty Request when the log is empty, so a missing entry fails the
        // comparison and does not crash.
        QCOMPARE(m_server.requests().value(0).userAgent, QByteArray("raw"));
    }

    // Controls change from another thread while requests are answered; every
    // answer is one whole state or the other.
    void controlsFromAnotherThread()
    {
        // Atomic because the test thread sets it while the other one reads it.
        std::atomic<bool> stop{false};
        std::thread changer([&] {
            MakerServer::Fault busy;
            busy.status = 503;
            MakerServer::VersionInfo info;
            info.version = "9.9.9";
            for (int i = 0; !stop.load(); ++i) {
                // Odd rounds set the fault and even ones clear it, so a request may meet either.
                if (i % 2)
                    m_server.setFault(MakerServer::kInfoPath, busy);
                else
                    m_server.clearFault(MakerServer::kInfoPath);
                m_server.setVersionInfo("R2MCU", info);
                // The size runs from 1 to 64 bytes, so the digest in the version answer keeps
                // changing while it is being read.
                m_server.setFirmwareFile(155, QByteArray(i % 64 + 1, 'x'));
                (void)m_server.requestCount();
                (void)m_server.requests();
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < 20; ++i) {
            const Fetched f = fetch(http(MakerServer::kInfoPath + "?proj_name=R2MCU"));
            QVERIFY(f.status == 503 || f.status == 200);
            if (f.status == 200) {
                const QJsonObject first = firstElement(f.body);
                // 1.3.0 can only come before the changer's first round; after that the version
                // stays at 9.9.9.
                QVERIFY(first.value("f_ver").toString() == "9.9.9" || first.value("f_ver").toString() == "1.3.0");
                // 64 hex digits are one full SHA-256: the file may change at any time, but the
                // digest has to be complete.
                QCOMPARE(first.value("f_sha256").toString().size(), 64);
            }
        }
        // The flag has to be set before join(), or the loop never ends and join() waits for good.
        stop = true;
        changer.join();
    }

    void startFailures()
    {
        MakerServer other;
        QString error;
        MakerServer::Options busyPort;
        // The running m_server holds this port, so a second listener cannot have it.
        busyPort.httpPort = m_server.httpPort();
        QVERIFY(!other.startInThread(busyPort, &error));
        // The error names the port.
        QVERIFY2(error.contains(QString::number(m_server.httpPort())), qPrintable(error));
        QVERIFY(!other.isRunning());

        // HTTPS without a certificate is a start failure and not a server that runs on HTTP alone.
        MakerServer::Options noCertificate;
        noCertificate.https = true;
        QVERIFY(!other.startInThread(noCertificate, &error));
        QVERIFY(error.contains("certificate"));

        QVERIFY(!m_server.startInThread(MakerServer::Options(), &error));  // already running
        // The refused second start leaves the running server as it was.
        QVERIFY(m_server.isRunning());

        // Stopped, a server refuses; started again, it serves on a new port.
        QVERIFY(other.startInThread());
        // Read before the stop, because a stopped server has no base address.
        const QUrl base = other.httpBase();
        other.stop();
        QVERIFY(other.httpBase().isEmpty());
        // There is nothing to open again on a stopped server, so the call reports failure.
        QVERIFY(!other.setRefusingConnections(false));
        QCOMPARE(fetch(QUrl(base.toString() + MakerServer::kReleasePackagePath)).error,
                 QNetworkReply::ConnectionRefusedError);
    }
};

TB_TEST_GUILESS_MAIN(TestMakerServer)
#include "tst_makerserver.moc"
