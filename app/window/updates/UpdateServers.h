#pragma once

#include <QString>

// Where the program updates come from and what opens a downloaded package.
// The defaults are settings of the build (CMake cache variables); each one
// can be replaced when ToneBench runs by an environment variable:
//   TONEBENCH_UPDATE_INFO_URL      update information (plain HTTP base address)
//   TONEBENCH_RELEASE_PACKAGE_URL  release packages (HTTPS base address)
//   TONEBENCH_TEST_PACKAGE_URL     test packages (HTTPS base address)
//   TONEBENCH_PACKAGE_OPENER       absolute path of the package opener
// Base addresses lose a trailing "/", so a path can follow them.
struct UpdateServers
{
    QString infoServer;
    QString releasePackageServer;
    QString testPackageServer;
    // Called by absolute path, never looked up in PATH: an unrelated program
    // named "open" must never be handed a downloaded file.
    QString packageOpener;

    // Build defaults, replaced by the environment. Any thread.
    static UpdateServers fromBuildAndEnvironment();
};
