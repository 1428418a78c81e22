#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

// The command line of a demo, probe or benchmark program that takes options
// only, checked before the program makes or starts anything: no application
// object yet (so no display needed), no file made, nothing simulated or
// started. -h and --help are answered with the usage on standard output and
// status 0; an option the program does not take, an option without its
// value, or an argument, with what is wrong and the usage on standard error
// and status 2, as the scripts of the tree answer.
//
// Qt's own options of the application object the program makes (such as
// -platform for a QGuiApplication) pass, hidden from the usage: that object
// reads them later, as it always did.
//
// Main thread, before the application object exists.
class CommandLineCheck
{
public:
    CommandLineCheck() = delete;

    // The application object the program makes, and so whose options of
    // Qt's it takes: QCoreApplication, QGuiApplication or QApplication.
    enum class Application { Core, Gui, Widgets };

    // What a command line asks for.
    struct Answer
    {
        enum class Kind { Run, Help, Refuse } kind = Kind::Run;
        // For Help the usage, for Refuse what is wrong and the usage; empty
        // for Run.
        QString text;
    };

    // Reads ARGUMENTS (the program's name first) with PARSER, which holds
    // the program's own options and gains the help option and Qt's options
    // of APPLICATION here. On Run, PARSER holds the options' values.
    static Answer read(QCommandLineParser& parser, const QStringList& arguments, Application application);

    // read() on argv; ends the program on Help (standard output, status 0)
    // and Refuse (standard error, status 2), returns on Run.
    static void answer(QCommandLineParser& parser, int argc, const char* const* argv, Application application);
};
