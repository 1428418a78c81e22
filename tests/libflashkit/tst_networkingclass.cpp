/*
 * Drives the networking client against a local imitation of the maker's server: the version query,
 * the firmware download and the rule for which origins may supply firmware. The tables pick an
 * Answer, apply() turns it into a server fault or a tightened limit, and the test compares what
 * the client returned, what lies on disk and what the server logged. The client is a singleton and
 * the configuration is shared by the process, so init() sets both back before each test, and
 * apply() has to come after it. Two servers are started once and serve the whole run.
 */
#include "TestMain.h"

#include "DownloadOrigin.h"
#include "FlashkitConfig.h"
#include "networking_class.h"

#include "LoopbackCertificate.h"
#include "MakerServer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using Flashkit::detail::DownloadOrigin;
using Flashkit::detail::FlashkitConfig;

namespace {

// Serves both as the request and as the key under which a fault is set, so the two cannot drift
// apart.
const QString kR2Version = QStringLiteral("/upinfo_test.aspx?proj_name=R2MCU");
const QString kR2PcFile = QStringLiteral("/dnfile_test.aspx?f_sn=155");

// What a fault does to one request; each row of a table picks one.
enum class Answer {
    // Sets no fault and no limit, so the row runs against the server as init() left it.
    Normal,
    MissingVersion,
    EmptyArray,
    EmptyObject,
    NotJson,
    HtmlPage,
    NotFound,
    ServerErrorPage,
    // Used by both tables with opposite outcomes: the version query accepts this body, the
    // download refuses it.
    ServerErrorWithJson,
    Stalled,
    CutOff,
    EmptyBody,
    NoLength,
    NoLengthPastLimit,
    SameOriginRedirect,
    CrossOriginRedirect,
    PastLimit,
    PartialContent,
    StalledAfterSomeBytes,
    NoHeaders,
    HugeAnnouncedLength,
};

} // namespace

// Needed for addColumn<Answer>() and QFETCH, which pass values through QVariant. The macro
// specialises a Qt template, so it stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)

class TestNetworkingClass : public QObject
{
    Q_OBJECT

    LoopbackCertificate m_trusted;
    MakerServer m_server;
    MakerServer m_other; // another origin, for redirects
    // Replaced in init(), which deletes the previous test's folder with all it holds, so no file
    // carries over from one row to the next.
    std::unique_ptr<QTemporaryDir> m_dir;

    // The base addresses are asked of the running server on each call, so these work only after
    // initTestCase() has started it.
    QString http(const QString& pathAndQuery) const { return m_server.httpBase().toString() + pathAndQuery; }
    QString https(const QString& pathAndQuery) const { return m_server.httpsBase().toString() + pathAndQuery; }

    // Translates one table row into a fault for the given path and query. Some rows also shorten a
    // time or lower the byte limit in the shared configuration; init() undoes that before the next
    // row.
    void apply(Answer answer, const QString& target)
    {
        MakerServer::Fault f;
        switch (answer) {
        case Answer::Normal:
            return;
        case Answer::MissingVersion:
            // A valid object that carries notes but no f_ver, to show that the notes are taken
            // over even when no version comes with them.
            f.body = QByteArray(R"([{"f_remark":"只有说明","f_remark_en":"notes only"}])");
            break;
        case Answer::EmptyArray:
            f.body = QByteArray("[]");
            break;
        case Answer::EmptyObject:
            f.body = QByteArray("{}");
            break;
        case Answer::NotJson:
            f.body = QByteArray("f_ver=1.9.9");
            break;
        case Answer::HtmlPage:
            f.body = QByteArray("<html><body>Service temporarily unavailable</body></html>");
            f.contentType = "text/html; charset=utf-8";
            break;
        case Answer::NotFound:
            f.status = 404;
            break;
        case Answer::ServerErrorPage:
            f.status = 500;
            break;
        case Answer::ServerErrorWithJson:
            f.status = 500;
            f.body = QByteArray(R"([{"f_ver":"2.0.1","f_remark":"错误页","f_remark_en":"error page"}])");
            break;
        case Answer::Stalled:
            f.stallAfterBytes = 0;
            break;
        case Answer::CutOff:
            f.cutAfterBytes = 100;
            break;
        case Answer::EmptyBody:
            // The row expects an answer of 0 bytes, so assigning an empty array has to mean
            // something other than leaving the body unset.
            f.body = QByteArray();
            break;
        case Answer::NoLength:
            f.omitContentLength = true;
            break;
        case Answer::NoLengthPastLimit:
            f.omitContentLength = true;
            // Without a Content-Length the size cannot be judged from the headers, so this row
            // passes only if the limit is checked against the bytes as they arrive.
            FlashkitConfig::current().downloadLimitBytes = 1000;
            break;
        case Answer::SameOriginRedirect:
            // Points to file 156 while the request is for 155, so the bytes on disk show whether
            // the redirect was followed.
            f.redirectTo = QStringLiteral("/dnfile_test.aspx?f_sn=156");
            break;
        case Answer::CrossOriginRedirect:
            // HTTPS to HTTPS: what Qt's own policy would follow.
            f.redirectTo = m_other.httpsBase().toString() + QStringLiteral("/dnfile_test.aspx?f_sn=155");
            break;
        case Answer::PartialContent:
            f.status = 206; // a success status, but not the whole file
            break;
        case Answer::PastLimit:
            // No fault is set: the file arrives as in the normal case and only the limit of 1000
            // bytes makes it too large.
            FlashkitConfig::current().downloadLimitBytes = 1000;
            return;
        case Answer::StalledAfterSomeBytes:
            f.stallAfterBytes = 1000;
            // Short enough that the stall ends the download well inside the 10 s that the
            // download() helper waits.
            FlashkitConfig::current().downloadStallMs = 300;
            break;
        case Answer::NoHeaders:
            // The headers would come after 5000 ms, the stall time ends at 300 ms: the time
            // without data has to count from the request, not from the first byte.
            f.headerDelayMs = 5000;
            FlashkitConfig::current().downloadStallMs = 300;
            break;
        case Answer::HugeAnnouncedLength:
            // 2 GB announced, then nothing: refused at the headers, long
            // before the stall time would end it.
            f.announcedLength = qint64(2) * 1024 * 1024 * 1024;
            f.stallAfterBytes = 0;
            // Longer than the 10 s wait in the download() helper. If the announced length were not
            // refused at the headers, the helper would return 0 and the row would fail.
            FlashkitConfig::current().downloadStallMs = 60000;
            break;
        }
        // The fault belongs to this one path and query; other requests to the server are answered
        // as usual.
        m_server.setFault(target, f);
    }

    // Runs one download and waits for its end; the number of ends comes back.
    int download(const QString& url, const QString& path)
    {
        networking_class* net = networking_class::getInstance();
        // The spy is connected before the download starts. Its wait() counts only emissions made
        // after it is called, so the client has to announce the end from the event loop, even for
        // a download it refuses at once; an end emitted inside downloadFile() would give 0 here.
        QSignalSpy ended(net, &networking_class::network_finish_download);
        net->downloadFile(QUrl(url), path);
        if (!ended.wait(10000))
            return 0;
        QTest::qWait(50); // a second end would come now
        return int(ended.count());
    }

    // Lies in the folder of the current test, so the path changes with each init().
    QString target() const { return m_dir->filePath(QStringLiteral("R2_PC1.3.0.bin")); }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_trusted.create({}, &error), qPrintable(error));
        // Both servers use this certificate, so trusting it once lets the HTTPS tests pass the
        // client's certificate check. It is done before the servers start and before the first
        // request.
        m_trusted.trustInThisProcess();
        MakerServer::Options options;
        options.https = true;
        options.certificate = m_trusted.certificate();
        options.privateKey = m_trusted.privateKey();
        QVERIFY2(m_server.startInThread(options, &error), qPrintable(error));
        QVERIFY2(m_other.startInThread(options, &error), qPrintable(error));
    }

    void init()
    {
        // A reference to the shared object, so the assignment on the next line overwrites the
        // configuration that the client reads.
        FlashkitConfig& c = FlashkitConfig::current();
        c = FlashkitConfig::defaults();
        m_server.reset();
        m_other.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        networking_class* net = networking_class::getInstance();
        // Marker values: a test that still finds "old" knows the query left the notes alone, while
        // an empty string could also have come from an answer.
        net->m_remark = QStringLiteral("old");
        net->m_remarkEn = QStringLiteral("old");
    }

    // Two results have to be told apart. "104" stands for no version, whether the query failed or
    // the answer held none; an empty version means that an entry was read but had no f_ver.
    void versionQuery_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("remarkEn");
        // Whether the server answered (a "104" then means it names no
        // version) and, when it did not, a part of the reason given.
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("why");
        QTest::newRow("success") << Answer::Normal << "1.3.0" << "中文说明" << "English notes" << true << "";
        QTest::newRow("no f_ver still replaces the notes")
            << Answer::MissingVersion << "" << "只有说明" << "notes only" << true << "";
        // Valid JSON without an entry counts as answered: the result is "104", yet no failure
        // reason is given and the notes stay as they were.
        QTest::newRow("empty array") << Answer::EmptyArray << "104" << "old" << "old" << true << "";
        QTest::newRow("empty object") << Answer::EmptyObject << "104" << "old" << "old" << true << "";
        QTest::newRow("bad JSON") << Answer::NotJson << "104" << "old" << "old" << false << "no JSON";
        QTest::newRow("HTML page") << Answer::HtmlPage << "104" << "old" << "old" << false << "no JSON";
        QTest::newRow("empty body") << Answer::EmptyBody << "104" << "old" << "old" << false << "no JSON (0 bytes)";
        QTest::newRow("404") << Answer::NotFound << "104" << "old" << "old" << false << "HTTP status 404";
        QTest::newRow("500 error page") << Answer::ServerErrorPage << "104" << "old" << "old" << false
                                        << "HTTP status 500";
        // The body outweighs the status here: with readable JSON, version 2.0.1 is taken despite
        // the 500, whereas the error page in the row above is reported by its status.
        QTest::newRow("error status with a JSON body") << Answer::ServerErrorWithJson << "2.0.1" << "错误页"
                                                       << "error page" << true << "";
        // The expected reason is empty, and every string contains the empty string, so this row
        // checks that a reason is given but not its wording.
        QTest::newRow("cut off") << Answer::CutOff << "104" << "old" << "old" << false << "";
        QTest::newRow("no answer: aborted") << Answer::Stalled << "104" << "old" << "old" << false
                                            << "no answer within 500 ms";
    }
    // Runs one blocking query per row and checks the version, the failure text, the stored notes
    // and the request as the server saw it.
    void versionQuery()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, version);
        QFETCH(QString, remark);
        QFETCH(QString, remarkEn);
        QFETCH(bool, answered);
        QFETCH(QString, why);
        // Only the silent server is waited out; an answer that comes at all
        // comes in time, however busy the machine.
        FlashkitConfig::current().versionQueryTimeoutMs = answer == Answer::Stalled ? 500 : 60000;
        // Set for each row, because init() has reset the server; apply() then lays the fault over
        // this regular answer.
        m_server.setVersionInfo(QStringLiteral("R2MCU"), {QStringLiteral("1.3.0"), QStringLiteral("中文说明"),
                                                          QStringLiteral("English notes")});
        apply(answer, kR2Version);
        networking_class* net = networking_class::getInstance();
        // Filled beforehand to prove that a successful query clears the text. If getVersion() left
        // it untouched, the rows with answered = true would fail.
        QString failure = QStringLiteral("not written");
        QCOMPARE(net->getVersion(https(kR2Version), nullptr, &failure), version);
        QVERIFY2(failure.isEmpty() == answered, qPrintable(failure));
        QVERIFY2(failure.contains(why), qPrintable(failure));
        QCOMPARE(net->m_remark, remark);
        QCOMPARE(net->m_remarkEn, remarkEn);
        const QList<MakerServer::Request> log = m_server.requests();
        // Exactly one request, also in the failing rows: the query is not repeated after an error.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().path, QStringLiteral("/upinfo_test.aspx"));
        QCOMPARE(log.first().query, QStringLiteral("proj_name=R2MCU"));
        QVERIFY(log.first().secure);
    }

    // The same question without waiting: the answer comes to the caller's
    // own event loop, and not at all once the caller is gone.
    void versionQueryWithoutWaiting()
    {
        m_server.setVersionInfo(QStringLiteral("R2MCU"), {QStringLiteral("1.3.0"), QStringLiteral("中文说明"),
                                                          QStringLiteral("English notes")});
        networking_class* net = networking_class::getInstance();
        QString version;
        QString digest;
        // The lambda writes to locals by reference, so the test has to stay in this function until
        // the answer has come; the timed comparison below does that.
        net->queryVersion(https(kR2Version), this, [&](const QString& v, const QString& sha256, const QString&) {
            version = v;
            digest = sha256;
        });
        // Nothing may have arrived yet: the callback has to run later from the event loop, not
        // inside queryVersion().
        QVERIFY(version.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(version, QStringLiteral("1.3.0"), 5000);
        // The third text of the version answer is a digest, and it has to match file 155, the PC
        // firmware that belongs to this version query.
        QCOMPARE(digest, m_server.firmwareSha256(155));
        QCOMPARE(net->m_remarkEn, QStringLiteral("English notes"));

        FlashkitConfig::current().versionQueryTimeoutMs = 300;
        // The same call against a silent server: the time limit ends it, and the callback receives
        // "104" together with the reason.
        MakerServer::Fault silent;
        silent.stallAfterBytes = 0;
        m_server.setFault(kR2Version, silent);
        version.clear();
        QString failure;
        net->queryVersion(https(kR2Version), this, [&](const QString& v, const QString&, const QString& why) {
            version = v;
            failure = why;
        });
        QTRY_COMPARE_WITH_TIMEOUT(version, QStringLiteral("104"), 5000);
        QCOMPARE(failure, QStringLiteral("no answer within 300 ms"));

        bool heard = false;
        // The context object is destroyed while the query is pending. The server is still silent
        // and the limit still 300 ms, so within the 600 ms wait the callback would have been
        // called if it did not depend on the object.
        auto gone = std::make_unique<QObject>();
        net->queryVersion(https(kR2Version), gone.get(), [&](const QString&, const QString&, const QString&) { heard = true; });
        gone.reset();
        QTest::qWait(600);
        QVERIFY(!heard);
    }

    void unreachableServerIsNoVersion()
    {
        // Refusal is switched on for the second server and off again at the end, because that
        // server is shared by the whole run.
        QVERIFY(m_other.setRefusingConnections(true));
        QString failure;
        QCOMPARE(networking_class::getInstance()->getVersion(m_other.httpBase().toString() + kR2Version, nullptr,
                                                             &failure),
                 QStringLiteral("104"));
        QVERIFY2(failure.contains(QStringLiteral("refused"), Qt::CaseInsensitive), qPrintable(failure));
        QVERIFY(m_other.setRefusingConnections(false));
    }

    // Certificate errors are never ignored: a server whose authority this
    // process does not trust gives no version.
    void untrustedCertificateIsNoVersion()
    {
        // This certificate is never passed to trustInThisProcess(), which is the only difference
        // from the one the other servers use. Plain HTTP is switched off, leaving HTTPS as the one
        // way in.
        LoopbackCertificate stranger;
        QVERIFY(stranger.create());
        MakerServer server;
        MakerServer::Options options;
        options.http = false;
        options.https = true;
        options.certificate = stranger.certificate();
        options.privateKey = stranger.privateKey();
        QVERIFY(server.startInThread(options));
        QString failure;
        QCOMPARE(networking_class::getInstance()->getVersion(server.httpsBase().toString() + kR2Version, nullptr,
                                                             &failure),
                 QStringLiteral("104"));
        QVERIFY2(failure.contains(QStringLiteral("SSL"), Qt::CaseInsensitive), qPrintable(failure));
        // A server that failed the certificate check must not change the notes either.
        QCOMPARE(networking_class::getInstance()->m_remark, QStringLiteral("old"));
    }

    // The query waits in a nested event loop: the caller's timers keep running.
    void waitingKeepsTheEventLoopRunning()
    {
        MakerServer::Fault slow;
        // Holds the answer back for 300 ms against a 10 ms timer, so there is room for about 30
        // ticks. The test asks for just one, which keeps it steady on a busy machine.
        slow.headerDelayMs = 300;
        m_server.setFault(kR2Version, slow);
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(10);
        QCOMPARE(networking_class::getInstance()->getVersion(https(kR2Version)), QStringLiteral("1.3.0"));
        QVERIFY(ticks > 0);
    }

    // Success here takes status 200, the whole body and a size within the limit. The rows break
    // these one at a time, or let the data stop, and expect no file at the target.
    void download_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("serial"); // the file expected at the target; 0: no file
        QTest::newRow("success") << Answer::Normal << 155;
        QTest::newRow("404 page") << Answer::NotFound << 0;
        // The download goes by the status: a body that the version query would read is refused
        // here, or an error page could end up as firmware.
        QTest::newRow("HTML page with status 500") << Answer::ServerErrorWithJson << 0;
        QTest::newRow("cut off half-way") << Answer::CutOff << 0;
        QTest::newRow("no length, whole body") << Answer::NoLength << 155;
        QTest::newRow("same-origin redirect followed") << Answer::SameOriginRedirect << 156;
        QTest::newRow("cross-origin redirect refused") << Answer::CrossOriginRedirect << 0;
        QTest::newRow("status other than 200") << Answer::PartialContent << 0;
        QTest::newRow("larger than the limit") << Answer::PastLimit << 0;
        QTest::newRow("no length, past the limit") << Answer::NoLengthPastLimit << 0;
        QTest::newRow("no data for the stall time") << Answer::StalledAfterSomeBytes << 0;
        QTest::newRow("no headers for the stall time") << Answer::NoHeaders << 0;
        QTest::newRow("2 GB announced, then a stall") << Answer::HugeAnnouncedLength << 0;
    }
    // The test slot has no parameters; the helper of the same name takes a URL and a path and is
    // declared outside the slots, so Qt Test does not run it as a test.
    void download()
    {
        QFETCH(Answer, answer);
        QFETCH(int, serial);
        apply(answer, kR2PcFile);
        // An older file of the same name is replaced on success and gone after a failure.
        QFile old(target());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older download");
        old.close();

        // One end exactly: none would leave the caller waiting, two would make it act twice.
        QCOMPARE(download(https(kR2PcFile), target()), 1);
        if (serial) {
            QFile file(target());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), m_server.firmwareFile(serial));
        } else {
            QVERIFY(!QFile::exists(target()));
        }
        // Data is collected under the name with ".part" added; neither success nor failure may
        // leave that file behind.
        QVERIFY(!QFile::exists(target() + QStringLiteral(".part")));
        QCOMPARE(m_other.requestCount(), 0); // a refused redirect is never followed
    }

    // An empty answer is a complete download of nothing; the caller refuses
    // a file without bytes.
    void emptyBodyGivesAnEmptyFile()
    {
        apply(Answer::EmptyBody, kR2PcFile);
        QCOMPARE(download(https(kR2PcFile), target()), 1);
        QVERIFY(QFile::exists(target()));
        // Existence alone would not tell this file from one with content, so the size is compared
        // as well.
        QCOMPARE(QFileInfo(target()).size(), qint64(0));
    }

    // The target cannot be written: reported as the end of the download, and
    // nothing is asked of the server.
    void unwritableTargetEndsTheDownload()
    {
        // The parent folders do not exist, so the file cannot be opened. The warning has to be
        // announced first, and Qt Test fails the test if it does not appear.
        const QString missing = m_dir->filePath(QStringLiteral("no/such/folder/R2_PC1.3.0.bin"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download failed: cannot open"));
        QCOMPARE(download(https(kR2PcFile), missing), 1);
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(m_server.requestCount(), 0);
    }

    // A write that fails (a full disk) fails the download: no short file is
    // left to be taken for firmware.
    void failedWritesFailTheDownload()
    {
        // On Linux, /dev/full can be opened but refuses each write for lack of space. Linking the
        // ".part" name to it makes the client's own writes fail without filling a disk.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), target() + QStringLiteral(".part")));
        QCOMPARE(download(https(kR2PcFile), target()), 1);
        QVERIFY(!QFile::exists(target()));
        // Asks about the link itself; exists() would follow it to the device and could not show
        // whether the link was removed.
        QVERIFY(!QFileInfo(target() + QStringLiteral(".part")).isSymLink());
    }

    // Where firmware may come from: HTTPS from anywhere, plain HTTP only from
    // this computer.
    void downloadOrigins_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://firmware.example.test/dnfile_test.aspx?f_sn=155" << true;
        // QUrl turns the scheme into lower case while parsing, so the spelling makes no difference
        // to the check.
        QTest::newRow("HTTPS in capitals") << "HTTPS://firmware.example.test/x" << true;
        QTest::newRow("plain http to 127.0.0.1") << "http://127.0.0.1:8080/dnfile_test.aspx?f_sn=155" << true;
        // The whole 127.x.x.x range is loopback, not just 127.0.0.1.
        QTest::newRow("plain http to another loopback address") << "http://127.1.2.3/x" << true;
        QTest::newRow("plain http to ::1") << "http://[::1]:8080/x" << true;
        QTest::newRow("plain http to localhost") << "http://localhost:8080/x" << true;
        QTest::newRow("plain http to a LAN address") << "http://192.168.1.10/x" << false;
        QTest::newRow("plain http to a name") << "http://firmware.example.test/x" << false;
        QTest::newRow("plain http to a name that starts like loopback") << "http://127.0.0.1.example.test/x" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
        QTest::newRow("a file") << "file:///tmp/R2_PC1.3.0.bin" << false;
        // The right scheme is not enough, a host has to be named too.
        QTest::newRow("https without a host") << "https:///x" << false;
    }
    void downloadOrigins()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(DownloadOrigin::isAccepted(QUrl(url)), accepted);
        // describe() has to agree with isAccepted(): it gives a text for an accepted origin and an
        // empty one for a refused origin.
        QCOMPARE(DownloadOrigin::describe(QUrl(url)).isEmpty(), !accepted);
    }

    // The maker's server played on this computer over plain HTTP is a place
    // firmware comes from, as in the program itself.
    void plainHttpFromThisComputerDownloads()
    {
        QCOMPARE(download(http(kR2PcFile), target()), 1);
        QFile file(target());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), m_server.firmwareFile(155));
        QCOMPARE(m_server.requestCount(), 1);
        // Confirms that the request really went over plain HTTP and was not moved to HTTPS on the
        // way.
        QVERIFY(!m_server.requests().constFirst().secure);
    }

    // Over plain HTTP a cut-off body may end without an error; its length
    // against Content-Length tells.
    void cutOffOverPlainHttpLeavesNoFile()
    {
        apply(Answer::CutOff, kR2PcFile);
        QCOMPARE(download(http(kR2PcFile), target()), 1);
        QVERIFY(!QFile::exists(target()));
    }

    void plainHttpToAnotherHostIsRefused()
    {
        // The refusal comes with a warning, and the caller still gets its one end signal, as if a
        // started download had failed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HTTPS only, or plain HTTP from this computer"));
        QCOMPARE(download(QStringLiteral("http://firmware.example.test/dnfile_test.aspx?f_sn=155"), target()), 1);
        QVERIFY(!QFile::exists(target()));
    }

    void secondDownloadWhileOneRunsIsRefused()
    {
        MakerServer::Fault slow;
        // Sends 4096 bytes every 20 ms to stretch the first download. The second call also follows
        // without a return to the event loop, so the first is still under way.
        slow.throttleBytes = 4096;
        slow.throttleIntervalMs = 20;
        m_server.setFault(kR2PcFile, slow);
        networking_class* net = networking_class::getInstance();
        QSignalSpy ended(net, &networking_class::network_finish_download);
        net->downloadFile(QUrl(https(kR2PcFile)), target());
        const QString other = m_dir->filePath(QStringLiteral("R2_OTG1.1.2.bin"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("still running; refused"));
        net->downloadFile(QUrl(https(QStringLiteral("/dnfile_test.aspx?f_sn=156"))), other);
        QVERIFY(ended.wait(10000));
        QTest::qWait(100);
        // Just the end of the first download is counted. The refused call gives no signal of its
        // own, because a listener could not tell it from the end of the one still running.
        QCOMPARE(ended.count(), 1);
        QVERIFY(!QFile::exists(other));
        QFile file(target());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The refused call must not disturb the running transfer: its file has to arrive complete.
        QCOMPARE(file.readAll(), m_server.firmwareFile(155));
    }
};

// Because the Q_OBJECT class is defined in a .cpp file, the moc output has to be included below
// it.
TB_TEST_MAIN(TestNetworkingClass)
#include "tst_networkingclass.moc"
