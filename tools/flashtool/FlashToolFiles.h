#pragma once

// Where the stand-in flashing tool keeps what it was asked and what it is to
// do, for the tests and demos that drive it:
//
//   <folder>/calls.jsonl         one JSON object per call of the right form, appended at its start:
//                                {"argv": [...], "pid": <os pid>, "startMs": <ms since the epoch>,
//                                 "size": <bytes of the firmware file>, "sha256": "<hex>"}
//                                (size and sha256 absent when the file could not be read)
//   <folder>/scenario-<pid>.txt  what the run for product id <pid> (four lower-case hex digits) does;
//   <folder>/scenario.txt        else this; else the default (see main.cpp)
//
// <folder> is TONEBENCH_FLASHTOOL_DIR, else "tonebench-flashtool" in the
// user's data folder (XDG_DATA_HOME, else ~/.local/share).

#include <QDir>
#include <QString>

namespace flashtool {

inline QString folder()
{
    const QString explicitFolder = qEnvironmentVariable("TONEBENCH_FLASHTOOL_DIR");
    if (!explicitFolder.isEmpty())
        return explicitFolder;
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/tonebench-flashtool");
}

inline QString callsFile()
{
    return folder() + QStringLiteral("/calls.jsonl");
}

inline QString scenarioFile(const QString& pidHex = QString())
{
    return folder() + (pidHex.isEmpty() ? QStringLiteral("/scenario.txt") : QStringLiteral("/scenario-%1.txt").arg(pidHex));
}

} // namespace flashtool
