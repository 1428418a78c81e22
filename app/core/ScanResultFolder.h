#pragma once

#include <QString>
#include <QtGlobal>

// Where a worker puts its scan result file: a folder only this user can
// enter, so no other local user can plant, read or redirect the file that
// ToneBench later reads and deletes.
//
//  - "$XDG_RUNTIME_DIR/ToneBench/VstScan" when XDG_RUNTIME_DIR names an
//    absolute folder of this user that only this user can enter;
//  - otherwise "ToneBench-<uid>/VstScan" in the temporary folder.
//
// Each of the two folders is created with mode 0700 when missing; an existing
// one must be a real folder (not a link) owned by this user, and loses any
// access of group and others. The result file itself is created new, never
// opened over an existing file.
//
// Plugsift writes there and ToneBench reads and deletes there; both link this
// one class so they agree on the folder.
class ScanResultFolder
{
public:
    ScanResultFolder() = delete;

    // Main thread. The folder path ("/" separators), or empty with *error set
    // when no folder can be made safe.
    static QString prepare(QString* error = nullptr);

    // "vstscan_<pid>_<ms since the epoch>.jsonl"
    static QString fileName(qint64 pid, qint64 msecsSinceEpoch);

    // Main thread. Whether path names a result file that the worker with this
    // pid could have made: a regular file (not a link) of this user, directly
    // in the folder of prepare(), named after that pid. A worker's output also
    // carries plug-in code's prints, so a path it names is trusted no further.
    static bool isWorkerResultFile(const QString& path, qint64 pid);

    // Main thread. Deletes every result file of the worker with this pid in
    // the folder of prepare(), whether its output named it or not: a worker
    // that ends between making its file and naming it leaves no other trace
    // of it. Only for a worker that has ended, so it makes no file after.
    static void removeWorkerResultFiles(qint64 pid);

    // Main thread, at quit. Removes the folder of prepare(), and the one
    // above it, when nothing is in them; makes neither.
    static void removeIfEmpty();
};
