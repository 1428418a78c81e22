// The firmware dialog opened outside a recovery asks the firmware server for
// its versions. What it then says depends on how the server took the
// question: a server that answered decides the screen as always ("104", an
// answer without a version, counts as no newer firmware); a server nobody
// could ask (refused, silent, an error page, a failed TLS handshake) leaves
// the question open, and the dialog says that the check failed rather than
// that the firmware is up to date.

#include "TestMain.h"

#include "FlashkitFixture.h"

#include "LogCapture.h"
#include "LoopbackCertificate.h"
#include "MakerServer.h"

#include <QSignalSpy>
#include <QTextEdit>

using namespace fktest;
using tbhid::SimHid;

namespace {

constexpr int kLong = 15000; // HID round trips and the server run on real threads

// How the firmware server takes the dialog's two version questions.
enum class Server {
    ClosedPort,
    Silent,
    ErrorPage,
    OkHtmlPage,
    UntrustedCertificate,
    OtgSilent,
    EmptyAnswer,
    AnswerWithoutVersion,
    SameVersion,
    NewerVersion,
};

const QString kUpToDate = QString::fromUtf8("无新版固件");
const QString kUpToDateEn = QStringLiteral("Firmware is up to \ndate");
const QString kCheckFailed = QString::fromUtf8("检查失败，稍后重试");
const QString kCheckFailedEn = QStringLiteral("Check failed.\nTry again later.");

bool shown(FirmwareUpgradeWidget& w, const char* name)
{
    QWidget* widget = w.findChild<QWidget*>(QLatin1String(name));
    return widget && widget->isVisibleTo(&w);
}

QString text(FirmwareUpgradeWidget& w, const char* name)
{
    return w.findChild<QLabel*>(QLatin1String(name))->text();
}

} // namespace

Q_DECLARE_METATYPE(Server)

class TestFirmwareServerCheck : public QObject
{
    Q_OBJECT

    // HTTPS with a certificate this process does not trust: the handshake fails.
    LoopbackCertificate m_stranger;
    MakerServer m_server;

    QString base(const QUrl& url) const
    {
        QString s = url.toString();
        while (s.endsWith('/'))
            s.chop(1);
        return s;
    }

    void apply(Server server)
    {
        FlashkitConfig& c = FlashkitConfig::current();
        c.firmwareServerUrl = base(m_server.httpBase());
        MakerServer::Fault f;
        QString target = MakerServer::kInfoPath; // both questions
        switch (server) {
        case Server::ClosedPort:
            QVERIFY(m_server.setRefusingConnections(true));
            return;
        case Server::Silent:
            f.stallAfterBytes = 0;
            c.versionQueryTimeoutMs = 300;
            break;
        case Server::ErrorPage:
            f.status = 500;
            break;
        case Server::OkHtmlPage: // a portal's page in place of the server's answer
            f.body = QByteArray("<html><body>Please sign in to the network</body></html>");
            f.contentType = "text/html; charset=utf-8";
            break;
        case Server::UntrustedCertificate:
            c.firmwareServerUrl = base(m_server.httpsBase());
            return;
        case Server::OtgSilent: // the PC side answers with the device's version
            m_server.setVersionInfo(QStringLiteral("R2MCU"), {QStringLiteral("1.2.3"), QString(), QString()});
            f.stallAfterBytes = 0;
            // Long enough for the PC side's answer on a busy machine.
            c.versionQueryTimeoutMs = 2000;
            target = MakerServer::kInfoPath + QStringLiteral("?proj_name=R2OTG");
            break;
        case Server::EmptyAnswer:
            f.body = QByteArray("[]");
            break;
        case Server::AnswerWithoutVersion:
            f.body = QByteArray(R"([{"f_remark":"只有说明","f_remark_en":"notes only"}])");
            break;
        case Server::SameVersion:
            m_server.setVersionInfo(QStringLiteral("R2MCU"), {QStringLiteral("1.2.3"), QString(), QString()});
            return;
        case Server::NewerVersion: // the server's default: R2MCU 1.3.0, R2OTG 1.1.2
            return;
        }
        m_server.setFault(target, f);
    }

    // A KT40 Live R2 at PC 1.2.3, OTG 1.1.2; the dialog reads its versions
    // and decides before it is opened, as in the program.
    void plugInterface()
    {
        plug(0x000E, registers(1, 2, 3, 1, 1, 2));
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_stranger.create({}, &error), qPrintable(error));
        MakerServer::Options options;
        options.https = true;
        options.certificate = m_stranger.certificate();
        options.privateKey = m_stranger.privateKey();
        QVERIFY2(m_server.startInThread(options, &error), qPrintable(error));
        hid();
    }
    void init()
    {
        useTestSettings();
        // Only a silent server is waited out (apply); an answer that comes at
        // all comes in time, however busy the machine.
        FlashkitConfig::current().versionQueryTimeoutMs = 60000;
        m_server.reset();
        SimHid::instance().reset();
        QTRY_VERIFY(!hid()->getConnected());
    }
    void cleanup()
    {
        Flashkit::setLanguage(Flashkit::Chinese);
        SimHid::instance().reset();
        QVERIFY(m_server.setRefusingConnections(false));
    }
    void cleanupTestCase() { m_server.stop(); }

    void openedDialogSaysWhatTheServerSaid_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("plan");
        QTest::addColumn<bool>("checkFailed");
        QTest::addColumn<QString>("why"); // part of the logged reason when nobody answered
        const QList<std::tuple<const char*, Server, int, bool, QString>> rows{
            {"closed port", Server::ClosedPort, 0, true, "refused"},
            {"time-out", Server::Silent, 0, true, "no answer within 300 ms"},
            {"500 error page", Server::ErrorPage, 0, true, "HTTP status 500"},
            {"HTML page with status 200", Server::OkHtmlPage, 0, true, "no JSON"},
            {"TLS handshake fails", Server::UntrustedCertificate, 0, true, "SSL"},
            {"only the OTG question times out", Server::OtgSilent, 0, true, "OTG: no answer within 2000 ms"},
            {"answered without a version (104)", Server::EmptyAnswer, 0, false, ""},
            {"answered, element without a version", Server::AnswerWithoutVersion, 0, false, ""},
            {"answered with the device's version", Server::SameVersion, 0, false, ""},
            {"answered with a newer version", Server::NewerVersion, 1, false, ""},
        };
        for (const auto& [name, server, plan, checkFailed, why] : rows) {
            for (const auto& [tag, language] :
                 {std::pair{"zh", Flashkit::Chinese}, std::pair{"en", Flashkit::English}}) {
                QTest::addRow("%s, %s", name, tag) << server << int(language) << plan << checkFailed << why;
            }
        }
    }
    void openedDialogSaysWhatTheServerSaid()
    {
        QFETCH(Server, server);
        QFETCH(int, language);
        QFETCH(int, plan);
        QFETCH(bool, checkFailed);
        QFETCH(QString, why);
        const bool english = language == Flashkit::English;
        apply(server);
        Flashkit::setLanguage(Flashkit::Language(language));
        plugInterface();

        FirmwareUpgradeWidget w;
        QSignalSpy decisions(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg);
        QTRY_COMPARE_WITH_TIMEOUT(decisions.count(), 1, kLong); // the device's versions, no server's yet
        QCOMPARE(Access::deviceOtgVersion(w), QStringLiteral("1.1.2"));
        LogCapture lines;
        w.show(); // as the host opens it
        QTRY_COMPARE_WITH_TIMEOUT(decisions.count(), 2, kLong);

        QCOMPARE(Access::upgradePlan(w), plan);
        QCOMPARE(decisions.last().at(0).toString(), plan ? QStringLiteral("1.3.0") : QStringLiteral("1.2.3"));
        QCOMPARE(decisions.last().at(1).toBool(), plan != 0);
        QCOMPARE(text(w, "curVerLb"), QStringLiteral("V1.2.3"));
        if (plan == 0) {
            QVERIFY(shown(w, "upToDateLb"));
            QVERIFY(!shown(w, "newVerLb"));
            QCOMPARE(w.findChild<QTextEdit*>("notesEdit")->toPlainText(), QStringLiteral("--"));
            const QString expected = checkFailed ? (english ? kCheckFailedEn : kCheckFailed)
                                                 : (english ? kUpToDateEn : kUpToDate);
            QCOMPARE(text(w, "upToDateLb"), expected);
        } else {
            QVERIFY(!shown(w, "upToDateLb"));
            QVERIFY(shown(w, "newVerLb"));
            QCOMPARE(text(w, "newVerLb"), QStringLiteral("V1.3.0"));
        }
        // The log tells why nobody answered.
        const int noAnswer = lines.count(QStringLiteral("[VersionCheck] the firmware server gave no answer"));
        QCOMPARE(noAnswer, checkFailed ? 1 : 0);
        if (checkFailed) {
            bool told = false;
            for (const QString& line : lines.lines())
                told = told || (line.contains(QStringLiteral("[VersionCheck]")) && line.contains(why, Qt::CaseInsensitive));
            QVERIFY2(told, qPrintable(lines.lines().join('\n')));
        }

        // The other language says the same.
        Flashkit::setLanguage(english ? Flashkit::Chinese : Flashkit::English);
        if (plan == 0) {
            const QString expected = checkFailed ? (english ? kCheckFailed : kCheckFailedEn)
                                                 : (english ? kUpToDate : kUpToDateEn);
            QCOMPARE(text(w, "upToDateLb"), expected);
        }
    }

    // "Try again later": the next opening asks again, and an answer replaces
    // the failed check.
    void nextOpeningAsksAgain()
    {
        apply(Server::ClosedPort);
        plugInterface();
        FirmwareUpgradeWidget w;
        QSignalSpy decisions(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg);
        QTRY_COMPARE_WITH_TIMEOUT(decisions.count(), 1, kLong);
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(decisions.count(), 2, kLong);
        QCOMPARE(text(w, "upToDateLb"), kCheckFailed);

        w.hide();
        QVERIFY(m_server.setRefusingConnections(false));
        m_server.setVersionInfo(QStringLiteral("R2MCU"), {QStringLiteral("1.2.3"), QString(), QString()});
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(decisions.count(), 3, kLong);
        QVERIFY(shown(w, "upToDateLb"));
        QCOMPARE(text(w, "upToDateLb"), kUpToDate);
    }
};

TB_TEST_MAIN(TestFirmwareServerCheck)
#include "tst_firmwareservercheck.moc"
