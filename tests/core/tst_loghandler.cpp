/*
 * Installs outputMessage as the Qt message handler and checks that the Qt logging calls arrive as
 * lines in the log under the config folder, until logHandlerStopped is set. The tests depend on
 * their order, which Qt Test takes from the declarations: the second needs the handler and the log
 * left by the first, and cleanupTestCase then undoes both global changes.
 */
#include "ConfigFolder.h"
#include "LogHandler.h"
#include "StderrCapture.h"
#include "TestMain.h"

#include <QRegularExpression>

#include <thread>

class TestLogHandler : public QObject
{
    Q_OBJECT
private slots:
    void writesIntoConfigFolder();
    void stoppedHandlerWritesNothing();
    void cleanupTestCase();

private:
    static QString logPath() { return ConfigFolder::root() + QStringLiteral("/Log/KelvoToneBenchLog.txt"); }
    static QByteArray readLog()
    {
        QFile f(logPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QtMessageHandler m_previous = nullptr;
    // Records the installation itself, so that cleanup need not judge by the value of m_previous.
    bool m_installed = false;
};

void TestLogHandler::writesIntoConfigFolder()
{
    QTemporaryDir dir;
    StderrCapture capture(dir.path() + QStringLiteral("/stderr.txt"));
    m_previous = qInstallMessageHandler(outputMessage);
    m_installed = true;
    qDebug() << "[Test] debug";
    // qInfo takes a printf format, so each %% arrives as a single percent sign: "50% %1 done".
    qInfo("[Test] 50%% %%1 done");
    qWarning("[Test] warning");
    qCritical("[Test] critical");
    const QByteArray err = capture.text();
    capture.restore();

    const QList<QByteArray> lines = readLog().split('\n');
    QCOMPARE(lines.size(), 5);
    const QStringList expected{"Debug: [Test] debug", "Info: [Test] 50% %1 done", "Warning: [Test] warning",
                               "Critical: [Test] critical"};
    for (int i = 0; i < expected.size(); ++i) {
        const QRegularExpression re(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )")
                                    + QRegularExpression::escape(expected.at(i)) + QStringLiteral("\r$"));
        QVERIFY2(re.match(QString::fromUtf8(lines.at(i))).hasMatch(), lines.at(i).constData());
        QVERIFY(err.contains(lines.at(i).chopped(1) + '\n'));
    }
}

void TestLogHandler::stoppedHandlerWritesNothing()
{
    const qint64 before = QFileInfo(logPath()).size();
    // A missing file also has size 0, so without this check the comparison below could pass with
    // no log at all.
    QVERIFY(before > 0);
    // The handler stays installed; the flag alone has to silence it, on other threads as well as
    // on this one.
    logHandlerStopped.store(true);
    std::thread a([] { qCritical("[Test] from a thread after the stop"); });
    std::thread b([] { qCritical("[Test] from another thread after the stop"); });
    a.join();
    b.join();
    qCritical("[Test] from the main thread after the stop");
    QCOMPARE(QFileInfo(logPath()).size(), before);
    QVERIFY(!readLog().contains("after the stop"));
}

void TestLogHandler::cleanupTestCase()
{
    if (m_installed)
        qInstallMessageHandler(m_previous);
    logHandlerStopped.store(false);
}

TB_TEST_GUILESS_MAIN(TestLogHandler)
#include "tst_loghandler.moc"
