// What a demo's or benchmark's command line asks for, read before the
// program makes its application object: the program's own options and Qt's
// options of the application it makes run; help is asked for wherever it
// stands; anything else is refused with the usage.

#include "CommandLineCheck.h"
#include "TestMain.h"

#include <QCommandLineParser>

using App = CommandLineCheck::Application;
using Kind = CommandLineCheck::Answer::Kind;
// Runs sample command lines through CommandLineCheck::read and checks whether the program would
// run, print help or refuse, and with which text. The table gives the arguments, the kind of
// application and the expected answer; read() builds a new parser with two options for each row,
// and valuesRead() looks at what the parser holds afterwards. The kind of application matters
// because it decides which of Qt's own options are accepted. Both enums are declared as metatypes
// so that they can be columns of the table.
Q_DECLARE_METATYPE(CommandLineCheck::Application)
Q_DECLARE_METATYPE(CommandLineCheck::Answer::Kind)

class TestCommandLineCheck : public QObject
{
    Q_OBJECT

private slots:
    void read_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<App>("application");
        QTest::addColumn<Kind>("kind");
        // Matched as a part of the text. An empty string is contained in any text, so rows that
        // leave it empty check the kind alone.
        QTest::addColumn<QString>("said"); // in the answer's text

        QTest::newRow("nothing") << QStringList{} << App::Core << Kind::Run << QString();
        QTest::newRow("own option") << QStringList{"--out", "a.wav", "--editor"} << App::Core << Kind::Run
                                    << QString();
        QTest::newRow("-h") << QStringList{"-h"} << App::Core << Kind::Help << "Usage: demo [options]";
        QTest::newRow("--help") << QStringList{"--help"} << App::Widgets << Kind::Help << "--out <file>";
        // A plain left-to-right reading would stop at --bogus and refuse; help must win over the
        // error.
        QTest::newRow("help after an unknown option")
            << QStringList{"--bogus", "--help"} << App::Core << Kind::Help << "Usage: demo";
        // Here -h stands where the value of --out belongs, yet it must count as a request for help
        // and not as a file name.
        QTest::newRow("help in an option's place")
            << QStringList{"--out", "-h"} << App::Core << Kind::Help << "Usage: demo";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << App::Widgets << Kind::Refuse
                                        << "demo: Unknown option 'bogus'.\nUsage: demo [options]";
        QTest::newRow("missing value") << QStringList{"--out"} << App::Core << Kind::Refuse
                                       << "Missing value after '--out'.";
        QTest::newRow("an argument") << QStringList{"x.wav"} << App::Core << Kind::Refuse
                                     << "demo: unexpected argument x.wav";
        // Qt's options of the application made, in the forms Qt reads them.
        QTest::newRow("-platform of a GUI") << QStringList{"-platform", "xcb", "--editor"} << App::Gui
                                            << Kind::Run << QString();
        QTest::newRow("--platform of widgets") << QStringList{"--platform", "offscreen"} << App::Widgets
                                               << Kind::Run << QString();
        // Covers a value joined by '=' and, with -reverse, an option that takes no value.
        QTest::newRow("-style= of widgets") << QStringList{"-style=fusion", "-reverse"} << App::Widgets
                                            << Kind::Run << QString();
        QTest::newRow("-qmljsdebugger of any") << QStringList{"-qmljsdebugger=port:1234"} << App::Core
                                               << Kind::Run << QString();
        // The same words as a GUI row above are refused here, since a QCoreApplication has no
        // platform option. The message names the whole word, so it was not split into
        // single-letter options.
        QTest::newRow("-platform of a QCoreApplication")
            << QStringList{"-platform", "xcb"} << App::Core << Kind::Refuse << "Unknown option 'platform'.";
        QTest::newRow("-style of a QGuiApplication")
            << QStringList{"-style", "fusion"} << App::Gui << Kind::Refuse << "Unknown option 'style'.";
        QTest::newRow("-platform without its value")
            << QStringList{"-platform"} << App::Gui << Kind::Refuse << "Missing value after '-platform'.";
    }
    void read()
    {
        QFETCH(QStringList, arguments);
        QFETCH(App, application);
        QFETCH(Kind, kind);
        QFETCH(QString, said);

        QCommandLineParser parser;
        parser.addOption({QStringLiteral("out"), QStringLiteral("The file to write."), QStringLiteral("file")});
        parser.addOption({QStringLiteral("editor"), QStringLiteral("Open the editor.")});
        // The first element is the program's path, as in argv. The answers expected above start
        // with "demo", the last part of that path.
        const CommandLineCheck::Answer answer =
            CommandLineCheck::read(parser, QStringList{QStringLiteral("/build/bin/demo")} + arguments, application);
        // The answer's text is the failure message, so a wrong kind shows what was said instead.
        QVERIFY2(answer.kind == kind, qPrintable(answer.text));
        QVERIFY2(answer.text.contains(said), qPrintable(answer.text));
        // Qt's options stay out of the usage.
        if (kind == Kind::Help)
            QVERIFY2(!answer.text.contains(QStringLiteral("platform")), qPrintable(answer.text));
    }

    // On a line that runs, the program reads its values from the parser.
    void valuesRead()
    {
        QCommandLineParser parser;
        parser.addOption({QStringLiteral("out"), QStringLiteral("The file to write."), QStringLiteral("file")});
        const CommandLineCheck::Answer answer = CommandLineCheck::read(
            parser, {QStringLiteral("demo"), QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--out"),
                     QStringLiteral("a.wav")},
            App::Gui);
        QVERIFY(answer.kind == Kind::Run);
        QCOMPARE(parser.value(QStringLiteral("out")), QStringLiteral("a.wav"));
        // This parser was given no platform option here; read() must have made it known for the
        // value to be found.
        QCOMPARE(parser.value(QStringLiteral("platform")), QStringLiteral("xcb"));
    }
};

TB_TEST_GUILESS_MAIN(TestCommandLineCheck)
#include "tst_commandlinecheck.moc"
