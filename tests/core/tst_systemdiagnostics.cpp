/*
 * Checks the text block that SystemDiagnostics::log writes, line by line, and the sysctl readers
 * behind such values on the real host. For the block, a fake source supplies chosen values and a
 * temporary Qt message handler gathers the output into a global list, which is compared whole, so
 * order and line count matter too. The host test uses no fake and can only check plausible ranges
 * and the results for an unknown name.
 */
#include "SystemDiagnostics.h"
#include "TestMain.h"

namespace {
// Global because a Qt message handler is a plain function pointer and cannot carry state.
QStringList g_messages;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

class FakeSource : public SystemInfoSource
{
public:
    QHash<QByteArray, QString> strings;
    QHash<QByteArray, qint64> numbers;
    bool unameOk = true;

    // A name that was not inserted gives an empty string, or 0 for numbers, which is how a row
    // leaves a value unknown.
    QString readString(const char* name) const override { return strings.value(name); }
    qint64 readInt64(const char* name) const override { return numbers.value(name); }
    bool readUname(Uname& out) const override
    {
        if (!unameOk)
            return false;
        out.sysname = "Darwin";
        out.release = "23.2.0";
        out.version = "Darwin Kernel Version 23.2.0";
        return true;
    }
};

QStringList logWith(const FakeSource& source)
{
    g_messages.clear();
    // The previous handler is put back straight after the call, so that the test's own messages
    // are not collected.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    SystemDiagnostics::log(source);
    qInstallMessageHandler(previous);
    return g_messages;
}
} // namespace

class TestSystemDiagnostics : public QObject
{
    Q_OBJECT
private slots:
    void block_data();
    void block();
    void hostValuesAreSane();
};

void TestSystemDiagnostics::block_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("unameOk");
    QTest::addColumn<QStringList>("expected");
    const QString head = QStringLiteral("========== System Diagnostic Info ==========");
    const QString tail = QStringLiteral("=============================================");
    QTest::newRow("all values") << true << true
                                << QStringList{head,
                                               "App Version: 1.2.8",
                                               "OS: Darwin 23.2.0 Darwin Kernel Version 23.2.0",
                                               "Chip/Model: \"Mac14,2\"",
                                               "CPU: \"Apple M2\" | Cores: 8 | Frequency: 3504 MHz",
                                               "Memory: 16384 MB (total)",
                                               tail};
    // A failed uname drops the OS line entirely, while empty strings print as "unknown" and
    // numbers as 0. The version stays, so it does not come from the source.
    QTest::newRow("nothing known, uname fails") << false << false
                                                << QStringList{head,
                                                               "App Version: 1.2.8",
                                                               "Chip/Model: \"unknown\"",
                                                               "CPU: \"unknown\" | Cores: 0 | Frequency: 0 MHz",
                                                               "Memory: 0 MB (total)",
                                                               tail};
}

void TestSystemDiagnostics::block()
{
    QFETCH(bool, full);
    QFETCH(bool, unameOk);
    QFETCH(QStringList, expected);
    FakeSource source;
    source.unameOk = unameOk;
    if (full) {
        source.strings.insert("hw.model", QStringLiteral("Mac14,2"));
        source.strings.insert("machdep.cpu.brand_string", QStringLiteral("Apple M2"));
        source.numbers.insert("hw.ncpu", 8);
        // Both numbers sit just below the next unit to prove rounding down: 3504999999 Hz gives
        // 3504 MHz, and 16384 MB plus 1048575 bytes, one short of another MB, still gives 16384.
        source.numbers.insert("hw.cpufrequency", 3504999999LL);
        source.numbers.insert("hw.memsize", 17179869184LL + 1048575);
    }
    QCOMPARE(logWith(source), expected);
}

void TestSystemDiagnostics::hostValuesAreSane()
{
    QVERIFY(readSysctlInt64("hw.ncpu") >= 1);
    QVERIFY(readSysctlInt64("hw.memsize") > 0);
    QCOMPARE(readSysctlInt64("no.such.value"), qint64(0));
    QCOMPARE(readSysctlString("no.such.value"), QString());
}

TB_TEST_GUILESS_MAIN(TestSystemDiagnostics)
#include "tst_systemdiagnostics.moc"
