// The certificate authorities ToneBench trusts besides the system's: only
// the one the variable names is added, and a server it did not sign is still
// refused. A file that someone else could change, or that is no regular file
// of a sensible size, adds nothing, and a FIFO does not hold up the start.

#include "TestMain.h"
#include "TrustedAuthorities.h"

#include "LoopbackCertificate.h"
#include "MakerServer.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

class TestTrustedAuthorities : public QObject
{
    Q_OBJECT

    LoopbackCertificate m_serverAuthority;
    LoopbackCertificate m_otherAuthority;
    MakerServer m_server;
    QSslConfiguration m_before;

    QNetworkReply::NetworkError askServer()
    {
        QNetworkAccessManager nam;
        std::unique_ptr<QNetworkReply> reply(
            nam.get(QNetworkRequest(QUrl(m_server.httpsBase().toString() + "/upinfo_test.aspx?proj_name=R2MCU"))));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        if (!reply->isFinished() && !done.wait(20000))
            return QNetworkReply::TimeoutError;
        return reply->error();
    }

    // The server's authority followed by padding up to size bytes, with the
    // given permissions.
    QString authorityCopy(const QString& name, qint64 size, QFile::Permissions permissions)
    {
        QFile ca(m_serverAuthority.caPath());
        if (!ca.open(QIODevice::ReadOnly))
            return {};
        QByteArray bytes = ca.readAll();
        if (size > bytes.size())
            bytes += QByteArray(size - bytes.size(), '\n');
        const QString path = QDir::temp().filePath(name);
        QFile copy(path);
        if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(bytes) != bytes.size()
            || !copy.setPermissions(permissions))
            return {};
        return path;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_serverAuthority.create({}, &error), qPrintable(error));
        QVERIFY2(m_otherAuthority.create({}, &error), qPrintable(error));
        MakerServer::Options options;
        options.http = false;
        options.https = true;
        options.certificate = m_serverAuthority.certificate();
        options.privateKey = m_serverAuthority.privateKey();
        QVERIFY2(m_server.startInThread(options, &error), qPrintable(error));
    }

    void init() { m_before = QSslConfiguration::defaultConfiguration(); }
    void cleanup()
    {
        QSslConfiguration::setDefaultConfiguration(m_before);
        qunsetenv("TONEBENCH_EXTRA_CA_FILE");
    }

    void addsOnlyTheNamedAuthority_data()
    {
        QTest::addColumn<QString>("file");  // "server", "other", a path, or "" for unset
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("unset") << "" << 0 << false;
        QTest::newRow("blank") << "  " << 0 << false;
        QTest::newRow("the server's authority") << "server" << 1 << true;
        QTest::newRow("another authority") << "other" << 1 << false;
        QTest::newRow("missing file") << "/no/such/ca.pem" << 0 << false;
        QTest::newRow("not a certificate") << "not-pem" << 0 << false;
        QTest::newRow("a pattern") << "pattern" << 0 << false;
        // Who may change the file may make any server pass for the maker's.
        QTest::newRow("own file, owner-only") << "mode 600" << 1 << true;
        QTest::newRow("own file, writable by its group") << "mode 664" << 0 << false;
        QTest::newRow("own file, writable by others") << "mode 646" << 0 << false;
        QTest::newRow("another user's file") << "nobody's" << 0 << false;
        QTest::newRow("a FIFO") << "fifo" << 0 << false;
        QTest::newRow("a device") << "/dev/zero" << 0 << false;
        QTest::newRow("1 MiB") << "1 MiB" << 1 << true;
        QTest::newRow("over 1 MiB") << "1 MiB + 1" << 0 << false;
    }
    void addsOnlyTheNamedAuthority()
    {
        QFETCH(QString, file);
        QFETCH(int, added);
        QFETCH(bool, accepted);
        QString path = file;
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        const auto everyoneReads = ownerOnly | QFile::ReadGroup | QFile::ReadOther;
        // Opens the FIFO for writing only after a long while, leaves a mark
        // once it has, and sends the server's authority: a read that waited
        // for a writer would return only after the mark.
        QProcess writer;
        const QString opened = QDir::temp().filePath("fifo-opened");
        const auto stopWriter = qScopeGuard([&writer] {
            writer.kill();
            writer.waitForFinished(10000);
        });
        if (file == "server") {
            path = m_serverAuthority.caPath();
        } else if (file == "other") {
            path = m_otherAuthority.caPath();
        } else if (file == "not-pem") {
            path = QDir::temp().filePath("not-a-certificate.pem");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");
        } else if (file == "pattern") {
            // Only the name given counts, not what it would match.
            path = QFileInfo(m_serverAuthority.caPath()).absolutePath() + "/c*.pem";
        } else if (file == "mode 600") {
            path = authorityCopy("ca-600.pem", 0, ownerOnly);
        } else if (file == "mode 664") {
            path = authorityCopy("ca-664.pem", 0, everyoneReads | QFile::WriteGroup);
        } else if (file == "mode 646") {
            path = authorityCopy("ca-646.pem", 0, everyoneReads | QFile::WriteOther);
        } else if (file == "nobody's") {
            if (::geteuid() != 0)
                QSKIP("only root can give a file to another user");
            path = authorityCopy("ca-nobody.pem", 0, everyoneReads);
            QVERIFY(!path.isEmpty());
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        } else if (file == "fifo") {
            path = QDir::temp().filePath("ca.fifo");
            QFile::remove(path);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            QFile::remove(opened);
            // A builtin waits, so that ending the shell leaves nothing behind.
            writer.start("bash", {"-c", "read -r -t 10 _; exec 3>\"$2\"; : >\"$3\"; exec cat \"$1\" >&3", "bash",
                                  m_serverAuthority.caPath(), path, opened});
            QVERIFY(writer.waitForStarted(10000));
        } else if (file == "1 MiB") {
            path = authorityCopy("ca-1mib.pem", 1024 * 1024, everyoneReads);
        } else if (file == "1 MiB + 1") {
            path = authorityCopy("ca-over.pem", 1024 * 1024 + 1, everyoneReads);
        }
        QVERIFY(!path.isEmpty() || file.isEmpty());
        if (!path.isEmpty())
            qputenv("TONEBENCH_EXTRA_CA_FILE", QFile::encodeName(path));
        const int systemCount = int(QSslConfiguration::systemCaCertificates().size());

        QCOMPARE(TrustedAuthorities::addFromEnvironment(), added);
        QVERIFY2(!QFile::exists(opened), "waited for the FIFO's writer");

        const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
        if (added > 0) {
            // The system's authorities stay trusted.
            QVERIFY(trusted.size() >= systemCount + added);
            for (const QSslCertificate& system : QSslConfiguration::systemCaCertificates())
                QVERIFY(trusted.contains(system));
        } else {
            QCOMPARE(trusted, m_before.caCertificates());
        }
        const QNetworkReply::NetworkError answer = askServer();
        if (accepted)
            QCOMPARE(answer, QNetworkReply::NoError);
        else
            QCOMPARE(answer, QNetworkReply::SslHandshakeFailedError);
    }
};

TB_TEST_GUILESS_MAIN(TestTrustedAuthorities)
#include "tst_trustedauthorities.moc"
