#pragma once

#include <QString>

namespace Flashkit::detail {

// The flashing tool's progress file, "Firmware_bin.txt" at a fixed place in
// the user's home: the tool appends whole lines ("37%", then "success 1"),
// the dialog reads the last one. Pure file access; any thread.
struct ProgressFile
{
    // The dialog's per-user folder, home + "/AppData/Roaming/KelvoToneBench2x2".
    static QString folder();
    // folder() + "/Firmware_bin.txt".
    static QString path();

    // Only this much of the file's end is read: a tool that writes many lines
    // costs the 100 ms poll no more than one that writes few.
    static constexpr qint64 kTailBytes = 4096;

    enum class State { Missing, Empty, HasLine };
    // The file's last line, trimmed. Missing: the file cannot be opened;
    // Empty: it holds no line at all.
    static State lastLine(const QString& path, QString* line);

    // What a trimmed last line says.
    struct Line
    {
        enum Kind { Other, Progress, Finished };
        Kind kind = Other;
        int percent = 0; // Progress: the number before "%"
        int status = 0;  // Finished: the number after "success" (0 when none); 1 is success
    };
    static Line parse(const QString& line);
};

} // namespace Flashkit::detail
