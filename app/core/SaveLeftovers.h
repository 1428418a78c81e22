#pragma once

#include <QString>
#include <QStringList>

// The temporary siblings a save leaves next to one of the program's own files
// when the process is killed in the middle of it ("GlobalConfig.json.Ab12Cd":
// the file's name, a dot and six letters or digits). The files themselves
// stay whole, but these would pile up from one killed run to the next.
class SaveLeftovers
{
public:
    SaveLeftovers() = delete;

    // The names of the files the program saves through a temporary sibling.
    static QStringList ownFileNames();

    // True for the name of a save temporary of one of those files.
    static bool isLeftoverName(const QString& fileName);

    // Removes the leftovers in the configuration folder, in each folder
    // directly below it (the device folders) and in the preset folders below
    // "vst". Links and folders are never touched. Logs each removal and
    // returns how many were removed. Call it only while no other instance
    // can be saving (with the single-instance guard held).
    static int removeAll(const QString& configRoot);
};
