/*
 * Runs the built server as a separate process and judges it from outside: by the addresses on its
 * standard output, its replies over HTTP and HTTPS, its standard error and its exit code. The
 * tests that get a server running start with readAddresses, since the URLs they request and the
 * certificate path they check come from what the server printed. They then fetch through get and
 * finish either with stop or by letting the server end on its own. Each test starts its own
 * server, so no state passes between them.
 */
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// The demo server program: what it prints, what it serves, how it ends.
class TestTbserver : public QObject
{
    Q_OBJECT

    struct Printed
    {
        // A URL stays empty if its line never came and invalid if strict parsing refused it, so
        // the callers' host and validity checks also catch a missing or malformed line.
        QUrl http;
        QUrl https;
        QString ca;
    };

    // The lines come once the server is up: a start under the sanitizers,
    // which on a busy machine takes many seconds.
    static Printed readAddresses(QProcess& server, int lines)
    {
        Printed p;
        int read = 0;
        // Lines already buffered are taken before waiting, because waitForReadyRead reports only
        // new data. The 60 s apply to each wait, not to the whole start; on a timeout or an early
        // exit the result holds what was read so far.
        while (read < lines && (server.canReadLine() || server.waitForReadyRead(60000))) {
            while (read < lines && server.canReadLine()) {
                // Read as docs/demos-and-tools.md shows it: the word, one space, the address.
                const QString line = QString::fromUtf8(server.readLine()).chopped(1);
                const QString kind = line.section(u' ', 0, 0);
                // Everything after the first space, so a certificate path that itself contains
                // spaces stays whole.
                const QString value = line.section(u' ', 1);
                ++read;
                if (kind == "http")
                    p.http = QUrl(value, QUrl::StrictMode);
                else if (kind == "https")
                    p.https = QUrl(value, QUrl::StrictMode);
                else if (kind == "ca")
                    p.ca = value;
            }
        }
        return p;
    }

    // Waits in an event loop, which the network manager needs to make progress. The reply is also
    // a child of nam, so nam must outlive it: the tests declare nam first, and the reply is
    // destroyed before it.
    static std::unique_ptr<QNetworkReply> get(QNetworkAccessManager& nam, const QUrl& url)
    {
        std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(url)));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        done.wait(10000);
        return reply;
    }

    // Until standard error holds line (the lines seen so far are kept in seen).
    static bool waitForError(QProcess& server, QByteArray& seen, const QByteArray& line)
    {
        QSignalSpy more(&server, &QProcess::readyReadStandardError);
        seen += server.readAllStandardError();
        while (!seen.contains(line)) {
            if (!more.wait(10000))
                return false;
            // Appending instead of replacing lets a line match even when it arrives in two chunks,
            // and keeps later lines that came along with it for the next call.
            seen += server.readAllStandardError();
        }
        return true;
    }

    static void stop(QProcess& server)
    {
        server.terminate();  // SIGTERM: ends through the event loop
        QVERIFY(server.waitForFinished(10000));
        // A process killed by an unhandled SIGTERM would report CrashExit, so this shows that the
        // server caught the signal and shut down in order.
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
    }

private slots:
    void servesItsScenarioUntilStopped()
    {
        QTemporaryDir dir;
        QFile scenario(dir.filePath("scenario.json"));
        QVERIFY(scenario.open(QIODevice::WriteOnly));
        scenario.write(R"({"versions": {"R2MCU": {"f_ver": "4.0.0"}}})");
        // Closing flushes the text to disk before the server, started next, reads it.
        scenario.close();

        QProcess server;
        server.start(TBSERVER_PATH, {"--scenario", scenario.fileName()});
        const Printed p = readAddresses(server, 3);
        QCOMPARE(p.http.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(p.https.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(QFile::exists(p.ca));

        QNetworkAccessManager nam;
        auto info = get(nam, QUrl(p.http.toString() + "/upinfo_test.aspx?proj_name=R2MCU"));
        QCOMPARE(info->error(), QNetworkReply::NoError);
        QCOMPARE(QJsonDocument::fromJson(info->readAll()).array().first().toObject().value("f_ver").toString(),
                 QStringLiteral("4.0.0"));

        // HTTPS, trusting only the CA the server printed.
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        // get builds a plain request without a TLS setup of its own, so the CA has to go in
        // through the process-wide default. It is put back right after the fetch to keep later
        // requests unaffected.
        QSslConfiguration trusting = before;
        QVERIFY(trusting.addCaCertificates(p.ca));
        QSslConfiguration::setDefaultConfiguration(trusting);
        auto package = get(nam, QUrl(p.https.toString() + "/upgrade/ToneBench2/mac/ToneBench2.pkg"));
        QSslConfiguration::setDefaultConfiguration(before);
        QCOMPARE(package->error(), QNetworkReply::NoError);
        QCOMPARE(package->readAll().size(), 1024 * 1024);
        auto page = get(nam, QUrl(p.http.toString() + "/limit/R1_R2%20Firmware%20Upgrade%20Tool.exe"));
        QCOMPARE(page->error(), QNetworkReply::NoError);

        // Each request is printed on standard error, as it stands in a URL.
        QByteArray printed;
        for (const QByteArray line : {QByteArray("tbserver: http GET /upinfo_test.aspx?proj_name=R2MCU\n"),
                                      QByteArray("tbserver: https GET /upgrade/ToneBench2/mac/ToneBench2.pkg\n"),
                                      QByteArray("tbserver: http GET /limit/R1_R2%20Firmware%20Upgrade%20Tool.exe\n")})
            QVERIFY2(waitForError(server, printed, line), printed.constData());

        stop(server);
        QVERIFY(!QFile::exists(p.ca));  // the temporary certificate folder went with it
    }

    void keepsTheCertificateFolderItWasGiven()
    {
        QTemporaryDir dir;
        // Only the path is made up here, the folder is not created: finding ca.pem in it at the
        // end shows that the server made it.
        const QString certs = dir.filePath("certs");
        QProcess server;
        server.start(TBSERVER_PATH, {"--cert-dir", certs});
        const Printed p = readAddresses(server, 3);
        QCOMPARE(p.ca, QDir(certs).filePath("ca.pem"));
        stop(server);
        QVERIFY(QFile::exists(p.ca));
    }

    void httpOnly()
    {
        QProcess server;
        server.start(TBSERVER_PATH, {"--no-https"});
        const Printed p = readAddresses(server, 1);
        QVERIFY(p.http.isValid());
        QVERIFY(!server.waitForReadyRead(300));  // nothing more: no https or ca line
        stop(server);
    }

    // With --lifeline the server ends by itself once its standard input is
    // closed and every process named on it has ended; it answers until then.
    // Without, a closed input (a background job's /dev/null) changes nothing.
    void endsOnceNobodyItServesIsLeft_data()
    {
        QTest::addColumn<bool>("lifeline");
        QTest::addColumn<int>("processes");  // named on standard input, ended one after the other
        QTest::newRow("nobody named") << true << 0;
        QTest::newRow("one process") << true << 1;
        QTest::newRow("two processes, and a line that names none") << true << 2;
        QTest::newRow("without --lifeline") << false << 1;
    }

    void endsOnceNobodyItServesIsLeft()
    {
        QFETCH(bool, lifeline);
        QFETCH(int, processes);
        QProcess server;
        server.start(TBSERVER_PATH, lifeline ? QStringList{"--lifeline"} : QStringList{});
        const Printed p = readAddresses(server, 3);
        QVERIFY(p.http.isValid());
        std::vector<std::unique_ptr<QProcess>> served;
        // A failed check returns from the test early; without this guard the sleep processes would
        // be left to the QProcess destructors. For those already ended, the kill does nothing.
        const auto endServed = qScopeGuard([&served] {
            for (const auto& process : served) {
                process->kill();
                process->waitForFinished(10000);
            }
        });
        for (int i = 0; i < processes; ++i) {
            served.push_back(std::make_unique<QProcess>());
            served.back()->start("sleep", {"600"});
            QVERIFY(served.back()->waitForStarted(10000));
            server.write(QByteArray::number(served.back()->processId()) + '\n');
            // With two processes the input reads, for example, "4711", "nobody", "4712": the odd
            // line sits between the ids, so the second id counts only if the server reads on past
            // it.
            if (i == 0 && processes > 1)
                server.write("nobody\n");
        }
        // The input closes only after all ids are written, as its end is one half of the condition
        // for stopping.
        server.closeWriteChannel();

        QNetworkAccessManager nam;
        const QUrl info(p.http.toString() + "/upinfo_test.aspx?proj_name=R2MCU");
        // Each round asks while at least one named process is alive. With two, the second round
        // proves that the end of the first alone did not stop the server.
        for (const auto& process : served) {
            QCOMPARE(get(nam, info)->error(), QNetworkReply::NoError);
            QCOMPARE(server.state(), QProcess::Running);
            process->kill();
            // Waiting also reaps the child; until then a killed process still holds its id and
            // could look alive to the server.
            QVERIFY(process->waitForFinished(10000));
        }
        if (!lifeline) {
            QCOMPARE(get(nam, info)->error(), QNetworkReply::NoError);
            stop(server);
            return;
        }
        // No signal is sent on this path: the server has to leave by itself, with the same clean
        // exit code and certificate removal as after stop.
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        QVERIFY(!QFile::exists(p.ca));
    }

    void refusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing scenario") << QStringList{"--scenario", "/no/such/scenario.json"} << "cannot read";
        // Ports end at 65535, so 70000 is a number but not a usable port.
        QTest::newRow("port too large") << QStringList{"--http-port", "70000"} << "port";
        QTest::newRow("stray argument") << QStringList{"extra"} << "unexpected argument";
    }

    void refusesBadArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess server;
        server.start(TBSERVER_PATH, arguments);
        QVERIFY(server.waitForFinished(60000));  // its start, as above
        QCOMPARE(server.exitCode(), 2);
        const QString error = QString::fromLocal8Bit(server.readAllStandardError());
        QVERIFY2(error.contains(message), qPrintable(error));
        // Standard output is reserved for the addresses, so a refused start must leave it empty
        // for whoever parses it.
        QVERIFY(server.readAllStandardOutput().isEmpty());
    }
};

TB_TEST_GUILESS_MAIN(TestTbserver)
#include "tst_tbserver.moc"
