/*
 * Feeds JSON scenarios to MakerScenario::apply() and applyFile() and checks the outcome by
 * fetching from a running MakerServer. One server lives through the whole class; init() resets it
 * and makes a new network manager before each test, so no fault or file carries over. Good
 * scenarios are read back field by field. Bad ones must be refused with an error that names the
 * culprit and must leave the server's content as it was.
 */
#include "TestMain.h"

#include "MakerScenario.h"
#include "MakerServer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

class TestMakerScenario : public QObject
{
    Q_OBJECT

    MakerServer m_server;
    // Renewed for each test, so that no connection kept open by an earlier test is used again.
    std::unique_ptr<QNetworkAccessManager> m_nam;

    // What get() saw of one reply. The error stands beside the status because an answer that
    // breaks off has both: its status came with the headers.
    struct Answer
    {
        int status = 0;
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray contentType;
        QByteArray contentLength;
        qint64 elapsedMs = 0;
    };

    // A transferTimeoutMs of 0 sets no timeout. The wait below still ends after 10 seconds, and
    // the Answer then holds what had arrived by that time.
    Answer get(const QString& pathAndQuery, int transferTimeoutMs = 0)
    {
        QNetworkRequest request(QUrl(m_server.httpBase().toString() + pathAndQuery));
        request.setTransferTimeout(transferTimeoutMs);
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = m_nam->get(request);
        QByteArray body;
        // Collected as it arrives, so the bytes that came before a transfer timeout are already in
        // hand when the reply is aborted.
        connect(reply, &QNetworkReply::readyRead, reply, [&] { body += reply->readAll(); });
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(10000);
        Answer a;
        a.elapsedMs = clock.elapsed();
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = body + reply->readAll();
        a.error = reply->error();
        a.contentType = reply->rawHeader("Content-Type");
        a.contentLength = reply->rawHeader("Content-Length");
        // Must go before the function returns, since the readyRead lambda refers to the local
        // body.
        delete reply;
        return a;
    }

    // An empty array or an answer that is not JSON gives an empty object, whose values read as
    // empty strings.
    QJsonObject first(const QString& pathAndQuery)
    {
        return QJsonDocument::fromJson(get(pathAndQuery).body).array().first().toObject();
    }

    // Malformed JSON gives an empty object, so tests that check for emptiness catch a typing error
    // in their own scenario.
    static QJsonObject parse(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

private slots:
    void initTestCase() { QVERIFY(m_server.startInThread()); }
    void init()
    {
        m_server.reset();
        m_nam = std::make_unique<QNetworkAccessManager>();
    }
    void cleanup() { m_nam.reset(); }

    // One scenario fills all five sections, and each request below reads back one entry.
    void appliesEverything()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("fw.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("firmware bytes");
        // Closed first, so that the bytes are on disk when apply() reads the file.
        file.close();

        // arg() puts the path of fw.bin in place of %1, so the rest of the text must not hold
        // another such marker.
        const QJsonObject scenario = parse(QStringLiteral(R"({
            "versions": {"R2MCU": {"f_ver": "2.0.0", "f_remark": "中文", "f_remark_en": "English"},
                         "R2OTG": {"f_ver": "2.0.1", "f_sha256": false},
                         "ToneBench2--mac": {"f_ver": "1.5.0", "f_sha256": "beef"}},
            "localVersions": {"ToneBench2--mac": {"f_ver": "9.9.9"}},
            "firmware": {"155": {"file": "%1"}, "156": {"size": 100}},
            "packages": {"/moved/ToneBench2.pkg": {"size": 2048}},
            "faults": {"/upinfo_test.aspx?proj_name=R1MCU": {"status": 503},
                       "/upgrade/TestToneBench2/mac/ToneBench2.pkg": {"redirectTo": "/moved/ToneBench2.pkg",
                                                                     "status": 301}}
        })").arg(file.fileName()).toUtf8());
        QVERIFY(!scenario.isEmpty());
        QString error;
        QVERIFY2(MakerScenario::apply(scenario, m_server, &error), qPrintable(error));

        const QJsonObject r2mcu = first("/upinfo_test.aspx?proj_name=R2MCU");
        QCOMPARE(r2mcu.value("f_ver").toString(), QStringLiteral("2.0.0"));
        QCOMPARE(r2mcu.value("f_remark").toString(), QStringLiteral("中文"));
        QCOMPARE(r2mcu.value("f_remark_en").toString(), QStringLiteral("English"));
        // R2MCU gave no f_sha256, so the digest is that of serial 155, whose bytes this same
        // scenario replaced.
        QCOMPARE(r2mcu.value("f_sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash("firmware bytes", QCryptographicHash::Sha256).toHex()));
        // The value false leaves the field out. R2OTG stands only under "versions", so this also
        // shows that "versions" reaches the local page.
        QVERIFY(!first("/upinfo_local_test.aspx?proj_name=R2OTG").contains("f_sha256"));
        QCOMPARE(first("/upinfo_test.aspx?proj_name=ToneBench2--mac").value("f_sha256").toString(), QStringLiteral("beef"));
        // An entry in "localVersions" wins over "versions" on the local page: 9.9.9 here, while
        // the other page has 1.5.0.
        QCOMPARE(first("/upinfo_local_test.aspx?proj_name=ToneBench2--mac").value("f_ver").toString(),
                 QStringLiteral("9.9.9"));
        QCOMPARE(get("/dnfile_test.aspx?f_sn=155").body, QByteArray("firmware bytes"));
        // Content given by size alone is made from a seed: "firmware-" and the serial for a
        // firmware file, the path for a package.
        QCOMPARE(get("/dnfile_test.aspx?f_sn=156").body, MakerServer::defaultBytes("firmware-156", 100));
        QCOMPARE(get("/upinfo_test.aspx?proj_name=R1MCU").status, 503);
        // The client follows the 301 by itself, so the bytes are those of the new path, and the
        // log's last entry shows the second request. The fault's key in the JSON must stay the
        // same text as kTestPackagePath.
        QCOMPARE(get(MakerServer::kTestPackagePath).body, MakerServer::defaultBytes("/moved/ToneBench2.pkg", 2048));
        QCOMPARE(m_server.requests().last().path, QStringLiteral("/moved/ToneBench2.pkg"));
    }

    void faultFields()
    {
        const QJsonObject scenario = parse(R"({"faults": {
            "/dnfile_test.aspx?f_sn=153": {"statusSequence": [503, 200], "body": "[]", "contentType": "text/plain",
                                           "omitContentLength": true},
            "/dnfile_test.aspx?f_sn=154": {"cutAfterBytes": 9},
            "/dnfile_test.aspx?f_sn=155": {"headerDelayMs": 300, "throttleBytes": 8192, "throttleIntervalMs": 20},
            "/dnfile_test.aspx?f_sn=156": {"stallAfterBytes": 5}}})");
        QString error;
        QVERIFY2(MakerScenario::apply(scenario, m_server, &error), qPrintable(error));

        Answer a = get("/dnfile_test.aspx?f_sn=153");
        QCOMPARE(a.status, 503);
        // The second request takes the second status of the sequence.
        a = get("/dnfile_test.aspx?f_sn=153");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body, QByteArray("[]"));
        QCOMPARE(a.contentType, QByteArray("text/plain"));
        QVERIFY(a.contentLength.isEmpty());

        a = get("/dnfile_test.aspx?f_sn=154");
        QCOMPARE(a.body, m_server.firmwareFile(154).left(9));
        // The cut does not change the announced length: 9 bytes come, 32768 were promised.
        QCOMPARE(a.contentLength, QByteArray::number(32 * 1024));

        a = get("/dnfile_test.aspx?f_sn=155");
        QCOMPARE(a.body, m_server.firmwareFile(155));
        // 32768 bytes in pieces of 8192 are four pieces with three pauses: 300 + 60 ms, less 20 ms
        // of slack for the timers, makes 340.
        QVERIFY2(a.elapsedMs >= 300 + 3 * 20 - 20, qPrintable(QString::number(a.elapsedMs)));

        // A stalled answer never ends by itself, so the client's 500 ms timeout has to end it.
        a = get("/dnfile_test.aspx?f_sn=156", 500);
        QCOMPARE(a.error, QNetworkReply::OperationCanceledError);
        QCOMPARE(a.body, m_server.firmwareFile(156).left(5));
    }

    // Each row has one flaw, and "where" is a text that the error must contain: the wrong key, the
    // serial, or the path.
    void refusesBadScenarios_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("where");
        QTest::newRow("unknown key") << QByteArray(R"({"version": {}})") << "version";
        QTest::newRow("versions not an object") << QByteArray(R"({"versions": []})") << "versions";
        QTest::newRow("unknown version field") << QByteArray(R"({"versions": {"R2MCU": {"ver": "1"}}})") << "ver";
        QTest::newRow("sha256 a number") << QByteArray(R"({"versions": {"R2MCU": {"f_sha256": 5}}})") << "f_sha256";
        QTest::newRow("serial not a number") << QByteArray(R"({"firmware": {"abc": {"size": 1}}})") << "abc";
        QTest::newRow("negative size") << QByteArray(R"({"firmware": {"155": {"size": -1}}})") << "size";
        // Either key would do alone, so the error names the entry that has both.
        QTest::newRow("size and file") << QByteArray(R"({"firmware": {"155": {"size": 1, "file": "/x"}}})") << "155";
        QTest::newRow("missing file") << QByteArray(R"({"firmware": {"155": {"file": "/no/such/file"}}})") << "/no/such/file";
        QTest::newRow("package path") << QByteArray(R"({"packages": {"x.pkg": {"size": 1}}})") << "x.pkg";
        QTest::newRow("unknown fault field") << QByteArray(R"({"faults": {"/a": {"delay": 5}}})") << "delay";
        // A number written as text is refused, not converted.
        QTest::newRow("fault field type") << QByteArray(R"({"faults": {"/a": {"status": "503"}}})") << "status";
        QTest::newRow("sequence of texts") << QByteArray(R"({"faults": {"/a": {"statusSequence": ["503"]}}})")
                                           << "statusSequence";
        QTest::newRow("faults not an object") << QByteArray(R"({"faults": 1})") << "faults";
    }

    void refusesBadScenarios()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, where);
        // A good part beside the bad one is not applied either.
        QJsonObject scenario = parse(json);
        // Without this, a typing error in a row would pass for an empty scenario.
        QVERIFY(!scenario.isEmpty());
        // None of the rows has this key now; the check keeps one that does from losing its own
        // value.
        if (!scenario.contains("localVersions"))
            scenario.insert("localVersions", parse(R"({"R2MCU": {"f_ver": "7.7.7"}})"));
        QString error;
        QVERIFY(!MakerScenario::apply(scenario, m_server, &error));
        QVERIFY2(error.contains(where), qPrintable(error));
        // Still the default version, not 7.7.7: the whole scenario is checked before any of it is
        // applied.
        QCOMPARE(first("/upinfo_local_test.aspx?proj_name=R2MCU").value("f_ver").toString(), QStringLiteral("1.3.0"));
    }

    void files()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY(!MakerScenario::applyFile(dir.filePath("absent.json"), m_server, &error));
        QVERIFY(error.contains("absent.json"));

        QFile broken(dir.filePath("broken.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The text stops after the colon, so the parser fails, and the error must give the offset
        // where it did.
        broken.write("{\"versions\": ");
        broken.close();
        QVERIFY(!MakerScenario::applyFile(broken.fileName(), m_server, &error));
        QVERIFY2(error.contains("offset"), qPrintable(error));

        QFile good(dir.filePath("good.json"));
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write(R"({"versions": {"R1OTG": {"f_ver": "3.0.0"}}})");
        good.close();
        QVERIFY2(MakerScenario::applyFile(good.fileName(), m_server, &error), qPrintable(error));
        QCOMPARE(first("/upinfo_test.aspx?proj_name=R1OTG").value("f_ver").toString(), QStringLiteral("3.0.0"));
    }
};

TB_TEST_GUILESS_MAIN(TestMakerScenario)
#include "tst_makerscenario.moc"
