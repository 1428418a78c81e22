#pragma once

#include <QString>

// Where the debug tools find the archiver and the virtual driver's bundles.
// The archiver is a setting of the build (the CMake cache variable
// TB_ARCHIVER) that TONEBENCH_ARCHIVER replaces when ToneBench runs; the
// bundles lie in the machine's driver folder (SystemFolders).
struct DebugToolPaths
{
    // Called by absolute path, never looked up in PATH.
    QString archiver;
    // The folder holding the "<name>.driver" bundles.
    QString driverRoot;

    // Build defaults, replaced by the environment. Main thread (reads the
    // program's folder).
    static DebugToolPaths fromBuildAndEnvironment();
};
