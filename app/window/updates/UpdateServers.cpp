/*
 * Settles the update server addresses and the package opener once, as a plain value. Each setting
 * goes through BuildSetting::value with its compiled default; the addresses then lose their
 * trailing slashes, and an empty opener gets the platform's default.
 */
#include "UpdateServers.h"

#include "BuildSetting.h"

#include <QCoreApplication>
#include <QDir>

#ifndef TB_UPDATE_INFO_URL
// The #ifndef lets a definition given by the build take precedence over this default.
#define TB_UPDATE_INFO_URL "http://update.kelvo.example"
#endif
#ifndef TB_RELEASE_PACKAGE_URL
#define TB_RELEASE_PACKAGE_URL "https://download.kelvo.example"
#endif
#ifndef TB_TEST_PACKAGE_URL
#define TB_TEST_PACKAGE_URL "https://download-test.kelvo.example"
#endif
#ifndef TB_PACKAGE_OPENER
#define TB_PACKAGE_OPENER ""
#endif

namespace {

QString baseAddress(const char* variable, const char* buildDefault)
{
    QString base = BuildSetting::value(variable, buildDefault);
    // A loop, because one chop would leave a slash behind when the setting ends in several.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString defaultOpener()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("/usr/bin/open");
#else
    // Our stand-in for the macOS command is built beside the program.
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    // The program's folder is known only once a QCoreApplication exists; before that the opener
    // stays empty instead of becoming "/open" at the root.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/open");
#endif
}

} // namespace

UpdateServers UpdateServers::fromBuildAndEnvironment()
{
    UpdateServers servers;
    servers.infoServer = baseAddress("TONEBENCH_UPDATE_INFO_URL", TB_UPDATE_INFO_URL);
    servers.releasePackageServer = baseAddress("TONEBENCH_RELEASE_PACKAGE_URL", TB_RELEASE_PACKAGE_URL);
    servers.testPackageServer = baseAddress("TONEBENCH_TEST_PACKAGE_URL", TB_TEST_PACKAGE_URL);
    servers.packageOpener = BuildSetting::value("TONEBENCH_PACKAGE_OPENER", TB_PACKAGE_OPENER);
    if (servers.packageOpener.isEmpty())
        servers.packageOpener = defaultOpener();
    return servers;
}
