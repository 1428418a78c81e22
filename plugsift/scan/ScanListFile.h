#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class ScanLibrary;

// "VstScanList.json" in the configuration folder: every plug-in the library
// has exported, merged over all scans and all workers. The file is
// {"version":1,"plugins":[...]} with each entry as the library exported it;
// an entry already in the file keeps its content, new ones follow in export
// order, one entry per plug-in (see dedupKey).
//
// Several workers save the same file at once: the read, merge and write run
// under a lock file ("VstScanList.json.lock"), and the file is replaced whole
// through a temporary file, so no save reads half of another's file or loses
// another's entries. A save waits for the lock as long as its holder lives
// (the others' saves of a large list can take seconds each, and giving up
// would leave this worker's plug-ins out of the file); the lock of a holder
// that has died is taken over (see Timings).
//
// Main thread of the worker only.
class ScanListFile
{
public:
    struct Timings
    {
        // A holder on this machine is waited for while it lives, and its lock
        // taken over at once when it dies. A lock naming no running process
        // of this machine that QLockFile still keeps (one of another machine
        // sharing the home folder, one naming no holder at all) is taken over
        // once its file has been untouched this long.
        int uncheckableLockMs = 120000;
        // After this long a save still waiting for the lock says so in the log.
        int lockWaitNoticeMs = 5000;
    };

    // How often the export is fetched again when its size changed between the
    // size query and the copy (the library scans while it is asked).
    static constexpr int kExportAttempts = 3;

    explicit ScanListFile(ScanLibrary& library);
    ScanListFile(ScanLibrary& library, QString path);
    ScanListFile(ScanLibrary& library, QString path, Timings timings);

    static QString defaultPath();

    // What tells exported entries apart: the path ("filePath", or
    // "fileOrIdentifier" when that is blank; trimmed, "/" separators) and the
    // name ("name", or "descriptiveName" when that is blank; trimmed), joined
    // by a NUL, which neither holds as the library writes them, so that no
    // path and name pass for another pair (a "|" may sit in either). An entry
    // without a name is still a plug-in the scan found, kept under its path
    // alone; only one without a path has no key and is never written.
    static QString dedupKey(const QJsonObject& plugin);

    // Rebuilds the file from the library's export and its previous content.
    // Failures (no lock file can be made, the file cannot be written) are
    // logged and leave the file as it was; the scan goes on.
    void save();

    QString path() const { return m_path; }

private:
    enum class ExportResult { Nothing, Text, Failed };
    // Text with *parseError empty: *exported holds the parsed object; Text with
    // *parseError set: a complete export that is not a JSON object.
    ExportResult fetchExport(QByteArray* text, QString* parseError, QJsonObject* exported);
    void saveLocked(const QByteArray& rawText, bool parsed, const QJsonObject& exported);

    ScanLibrary& m_library;
    const QString m_path;
    const Timings m_timings;
};
