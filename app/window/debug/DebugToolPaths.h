#pragma once

#include <QString>

// Where the debug tools find the archiver and the virtual driver's bundles.
// The defaults are settings of the build (CMake cache variables); each can be
// replaced when ToneBench runs by an environment variable:
//   TONEBENCH_ARCHIVER          absolute path of the archiver ("ditto")
//   TONEBENCH_HAL_DRIVER_ROOT   folder holding the "<name>.driver" bundles
struct DebugToolPaths
{
    // Called by absolute path, never looked up in PATH.
    QString archiver;
    QString driverRoot;

    // Build defaults, replaced by the environment. Main thread (reads the
    // program's folder).
    static DebugToolPaths fromBuildAndEnvironment();
};
