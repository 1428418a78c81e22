#pragma once

#include <QStringList>
#include <QtGlobal>

// The worker's command line. Everything here runs on the main thread at
// start-up, before the event loop.
struct LaunchConfig
{
    // --parent-pid: the program that started the worker; 0 when none was given.
    quint32 parentPid = 0;
    // --stdin: folders arrive on standard input, data lines go to a result file.
    bool stdinMode = false;
    // --dir values, in order and unchanged.
    QStringList folders;
    // --skip values: plug-in files not to load, named as the worker names
    // them in its "probing" lines (a file that took an earlier worker down).
    QStringList skippedFiles;
};

// Reads the arguments after the program name (arguments[0]) from left to
// right. "--help" or "-h" ends the reading: the usage text goes to the log,
// the folders are emptied and stdin mode is cleared. Unknown arguments, and a
// "--parent-pid", "--dir" or "--skip" without a value, are ignored.
LaunchConfig parseLaunchConfig(const QStringList& arguments);

// True when "--help" or "-h" appears anywhere after the program name, also as
// the value of another option: the worker then ends without scanning.
bool hasHelpArgument(const QStringList& arguments);

QString launchUsageText();
