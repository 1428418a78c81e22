// The certificate authorities ToneBench trusts besides the system's: only
// the one the variable names is added, and a server it did not sign is still
// refused.

#include "TestMain.h"
#include "TrustedAuthorities.h"

#include "LoopbackCertificate.h"
#include "MakerServer.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>

#include <memory>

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
    }
    void addsOnlyTheNamedAuthority()
    {
        QFETCH(QString, file);
        QFETCH(int, added);
        QFETCH(bool, accepted);
        QString path = file;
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
        }
        if (!path.isEmpty())
            qputenv("TONEBENCH_EXTRA_CA_FILE", QFile::encodeName(path));
        const int systemCount = int(QSslConfiguration::systemCaCertificates().size());

        QCOMPARE(TrustedAuthorities::addFromEnvironment(), added);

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
