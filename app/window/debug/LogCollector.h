#pragma once

#include <QString>

class DesktopOpener;
class FileChooser;

// Collects the program's logs into a zip file in a folder the user chooses:
// the log folder as "Log" and the program folder's "logs/audiosession" as
// "audiosession", under a top folder "ToneBenchLogs_<local time>". The files
// are staged in a private temporary folder (mode 0700, an unguessable name),
// symbolic links are skipped (a log folder that is one too), and the stage is
// removed afterwards. The
// archiver ("ditto") is run without a shell and waited for with a limit.
//
// Main thread only; collect() blocks while the archiver runs.
class LogCollector
{
public:
    struct Sources {
        QString logFolder;
        QString audioSessionFolder;
        // Absolute path of the archiver.
        QString archiver;
        int archiverLimitMs = 120000;
    };

    struct Result {
        bool ok = false;
        // The zip file when ok; else the chosen folder, the stage folder when
        // staging failed, or empty when the user cancelled.
        QString path;
    };

    LogCollector(Sources sources, FileChooser& chooser, DesktopOpener& opener);

    Result collect();

    // The program's own sources: the configuration folder's "Log" and the
    // program folder's "logs/audiosession".
    static Sources programSources(const QString& archiver);

private:
    Sources m_sources;
    FileChooser& m_chooser;
    DesktopOpener& m_opener;
};
