#pragma once

#include <QString>
#include <QStringList>

// The installation helper: a small detached "/bin/sh" script that waits for
// ToneBench to end (killing it after 3 s), then hands the package to the
// opener. The process id, the package path and the opener travel as
// positional parameters, never inside the script text, so no path can change
// what the shell runs.
class UpdateHelper
{
public:
    UpdateHelper() = delete;

    static const QString& shell();   // "/bin/sh"
    static const QString& script();
    // "-c", script(), the name the script runs under, pid, package, opener.
    static QStringList arguments(qint64 pid, const QString& package, const QString& opener);
    // Starts "/bin/sh" detached with the arguments, with no working folder
    // given and PATH set to the system folders (for sleep and bc). GUI thread.
    static bool startDetached(const QString& program, const QStringList& arguments);
};
