#pragma once

#include <QString>

// Asks the user for a file or a folder. The program uses the standard
// dialogs without a parent; tests put a chooser of their own in its place.
// Main thread only.
class FileChooser
{
public:
    virtual ~FileChooser() = default;

    // The chosen file's absolute path, or an empty string when cancelled.
    virtual QString chooseOpenFile(const QString& title, const QString& startFolder, const QString& filter);
    // The chosen folder, or an empty string when cancelled.
    virtual QString chooseFolder(const QString& title, const QString& startFolder);
};
