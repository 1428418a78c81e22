#pragma once

#include <QString>

// A folder only this user can reach, for the program's local sockets and key
// files. Names in a folder other users can write (the shared temporary
// folder) can be taken first by any of them, who would then lock this user
// out or receive what was meant for this user's own processes.
class RuntimeFolder
{
public:
    RuntimeFolder() = delete;

    struct Result
    {
        QString path;    // empty when no private folder could be had
        QString problem; // why, when path is empty
    };

    // $XDG_RUNTIME_DIR when it is private to this user; otherwise
    // "tonebench-<uid>" in the temporary folder, created with mode 0700 when
    // missing. Callable from any thread, before the application object exists.
    static Result locate();

    // True for a directory (not a link to one) that this user owns and that
    // no one else may list, enter or write; why gets the reason otherwise.
    static bool isPrivate(const QString& path, QString* why = nullptr);

    // The fallback's name in a temporary folder, for this user.
    static QString fallbackPath(const QString& tempFolder);
};
