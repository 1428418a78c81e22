#include "DisplayCheck.h"

#include <QStringList>

namespace {

// The platform plug-ins that draw on a display server: X11 and Wayland.
bool needsDisplay(const QString& platforms)
{
    // A list such as "wayland;xcb" falls back in turn; options follow a colon.
    for (const QString& entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return false;
    }
    return true;
}

} // namespace

QString DisplayCheck::missingDisplayMessage(int argc, const char* const* argv)
{
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            platform = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (!needsDisplay(platform) || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QString();
    // A launcher that sets up more than the program (scripts/run-local.sh
    // and its servers) names itself: the command to run again.
    QString program = qEnvironmentVariable("TONEBENCH_LAUNCH_COMMAND").trimmed();
    if (program.isEmpty())
        program = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QStringLiteral("ToneBench");
    return QStringLiteral("ToneBench: no display found (DISPLAY and WAYLAND_DISPLAY are not set); "
                          "start it under xvfb-run: xvfb-run -a -s \"-screen 0 1600x1000x24\" %1")
        .arg(program);
}
