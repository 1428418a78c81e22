// The simulated application tables answer as the system would.

#include "SimAppCatalog.h"
#include "TestMain.h"

using namespace appcat;

class TestSimAppCatalog : public QObject
{
    Q_OBJECT

private slots:
    // Registers one application and one process tied to it by bundle id, then asks from every
    // side. The paths are derived from the display name: "Tone Player" gives "/Applications/Tone
    // Player.app", with the executable of the same name under Contents/MacOS.
    void applicationProcess()
    {
        SimAppCatalog c;
        c.addApplication({"com.example.toneplayer", "Tone Player", {}, Qt::red});
        c.addProcess(4242, "com.example.toneplayer");
        QCOMPARE(c.executablePath(4242).value(),
                 QString("/Applications/Tone Player.app/Contents/MacOS/Tone Player"));
        QCOMPARE(c.processName(4242), QString("Tone Player"));
        QCOMPARE(c.appPathForBundleId("com.example.toneplayer").value(), QString("/Applications/Tone Player.app"));
        QCOMPARE(c.displayNameAtPath("/Applications/Tone Player.app").value(), QString("Tone Player"));
        const auto running = c.runningApplication(4242);
        QVERIFY(running.has_value());
        QCOMPARE(running->bundlePath.value(), QString("/Applications/Tone Player.app"));
        QVERIFY(!running->icon.isNull());
        QVERIFY(!c.iconForFile("/Applications/Tone Player.app").isNull());
    }

    void unknownAnswers()
    {
        SimAppCatalog c;
        // A process with an empty bundle id belongs to no application. Its name is the last part
        // of its path, and it has no running-application entry.
        c.addProcess(77, {}, "/usr/local/bin/soundtool");
        QCOMPARE(c.processName(77), QString("soundtool"));
        QVERIFY(!c.runningApplication(77).has_value());
        QVERIFY(!c.executablePath(999).has_value());
        // An unknown pid gives an empty name here, whereas the path lookup gives an empty
        // optional.
        QCOMPARE(c.processName(999), QString());
        QVERIFY(!c.appPathForBundleId("com.example.none").has_value());
        // A file outside the catalog has a null icon. The generic icon is a separate call, so the
        // fallback is left to the caller.
        QVERIFY(c.iconForFile("/usr/local/bin/soundtool").isNull());
        QVERIFY(!c.genericApplicationIcon().isNull());
        c.removeProcess(77);
        QVERIFY(!c.executablePath(77).has_value());
    }

    void displayNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // None of these paths is registered, so the name comes from the path text alone: the last
        // part, without ".app" and without a trailing slash.
        QTest::newRow("unknown bundle") << "/Applications/Other.app" << "Other";
        QTest::newRow("trailing slash") << "/Applications/Other.app/" << "Other";
        QTest::newRow("plain file") << "/usr/bin/tool" << "tool";
    }
    void displayNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        SimAppCatalog c;
        QCOMPARE(c.displayNameAtPath(path).value(), name);
    }

    void ownPidAndLanguages()
    {
        SimAppCatalog c;
        // Until a test sets another pid, the catalog reports that of the running process.
        QCOMPARE(c.ownPid(), qint64(QCoreApplication::applicationPid()));
        c.setPreferredLanguages({"zh-Hans-CN", "en-US"});
        QCOMPARE(c.preferredLanguages(), QStringList({"zh-Hans-CN", "en-US"}));
    }

    void installedInstance()
    {
        auto sim = std::make_unique<SimAppCatalog>();
        sim->setOwnPid(12345);
        // The catalog is moved into the global slot, so sim is null from here on. Installing null
        // at the end takes it out again and keeps pid 12345 from reaching later users of
        // instance().
        AppCatalog::install(std::move(sim));
        QCOMPARE(AppCatalog::instance().ownPid(), qint64(12345));
        AppCatalog::install(nullptr);
    }
};

TB_TEST_GUI_MAIN(TestSimAppCatalog)
#include "tst_simappcatalog.moc"
