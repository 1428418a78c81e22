#pragma once

#include <QString>

// The machine's own folders that ToneBench reads ("/Library/..." on macOS):
// the virtual driver's bundles and the system's plug-in folder. All of them
// lie under one root that stands for the machine's "/": a setting of the build
// (the CMake cache variable TB_SYSTEM_ROOT, "/" by default) that the
// environment variable TONEBENCH_SYSTEM_ROOT replaces at run time, so that a
// build can give ToneBench a stand-in machine. A stand-in inside the build
// folder is found from the running program's place (BuildFolder.h), also
// before the application object exists. Each call reads the setting anew.
// Any thread.
class SystemFolders
{
public:
    SystemFolders() = delete;

    // The root, absolute and cleaned ("/" for the machine itself).
    static QString root();

    // The folder of the virtual driver's "<name>.driver" bundles:
    // <root>/Library/Audio/Plug-Ins/HAL.
    static QString driverBundleFolder();

    // The system's plug-in folder, one of the default scan folders:
    // <root>/Library/Audio/Plug-Ins/VST3.
    static QString pluginFolder();

    // The same folder under the user's home folder, the other default scan
    // folder: <home>/Library/Audio/Plug-Ins/VST3 (not under the root).
    static QString userPluginFolder();
};
