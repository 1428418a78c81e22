/*
 * Turns the argument list into a LaunchConfig in one pass, and answers separately whether help was
 * asked for. The two can differ: the parser takes an option's value without looking at it, while
 * the help search tests the arguments one by one, so "--dir -h" gives a folder named "-h" and
 * still counts as help.
 */
#include "LaunchConfig.h"

#include <QDebug>

namespace {
bool isHelp(const QString& argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}
} // namespace

QString launchUsageText()
{
    return QStringLiteral(
        "Usage:\n"
        "  Plugsift --stdin [--parent-pid <pid>]   (ToneBench mode, read dirs from stdin)\n"
        "  Plugsift --dir <path> [--dir <path> ...] (standalone debug, scan from command line)");
}

LaunchConfig parseLaunchConfig(const QStringList& arguments)
{
    LaunchConfig config;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        if (arg == QLatin1String("--parent-pid")) {
            if (!hasValue)
                continue;
            bool ok = false;
            // The value is used up even when it is no number: "--parent-pid x --stdin" leaves
            // parentPid at 0 and still sets stdinMode.
            const uint pid = arguments.at(++i).toUInt(&ok, 10);
            if (ok && pid != 0)
                config.parentPid = pid;
        } else if (arg == QLatin1String("--stdin")) {
            config.stdinMode = true;
        } else if (arg == QLatin1String("--dir")) {
            if (hasValue)
                config.folders.append(arguments.at(++i));
        } else if (arg == QLatin1String("--skip")) {
            if (hasValue)
                config.skippedFiles.append(arguments.at(++i));
        } else if (isHelp(arg)) {
            // The usage reaches only the log: the console carries the protocol.
            qInfo().noquote() << launchUsageText();
            // parentPid and skippedFiles keep what was read before the help argument.
            config.folders.clear();
            config.stdinMode = false;
            break;
        }
    }
    return config;
}

bool hasHelpArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (isHelp(arguments.at(i)))
            return true;
    }
    return false;
}
