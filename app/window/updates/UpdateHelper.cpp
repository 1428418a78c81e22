/*
 * Builds and launches the shell command that outlives the program and opens the package once the
 * given process has gone.
 */
#include "UpdateHelper.h"

#include <QProcess>
#include <QProcessEnvironment>

const QString& UpdateHelper::shell()
{
    static const QString path = QStringLiteral("/bin/sh");
    return path;
}

const QString& UpdateHelper::script()
{
    // "kill -0" sends no signal and only tests that the process exists. Each round adds 0.5, so
    // the sixth reaches 3 and sends the forced kill.
    static const QString text = QStringLiteral(
        "PID=$1; PKG=$2; OPENER=$3; ELAPSED=0; while kill -0 \"$PID\" 2>/dev/null; do   sleep 0.5;"
        "   ELAPSED=$(echo \"$ELAPSED + 0.5\" | bc);   if [ \"$(echo \"$ELAPSED >= 3\" | bc)\" -eq 1 ]; then"
        "     kill -9 \"$PID\" 2>/dev/null;     break;   fi; done; sleep 0.2; \"$OPENER\" \"$PKG\"");
    return text;
}

QStringList UpdateHelper::arguments(qint64 pid, const QString& package, const QString& opener)
{
    // The shell takes the first word after the script as $0, which puts pid, package and opener in
    // $1, $2 and $3; their order must match the script.
    return {QStringLiteral("-c"), script(), QStringLiteral("tonebench-update"), QString::number(pid), package,
            opener};
}

bool UpdateHelper::startDetached(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}
