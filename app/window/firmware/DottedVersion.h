#pragma once

#include <QString>

// Firmware versions as the interface and the version server write them:
// fields of decimal numbers separated by ".". Any thread.
class DottedVersion
{
public:
    DottedVersion() = delete;

    // -1 when a is lower, 1 when higher, 0 when equal. Both are split at "."
    // (empty fields kept); a missing field or one that is not a number counts
    // as 0, so "1.2" equals "1.2.0" and "1.x" equals "1.0".
    static int compare(const QString& a, const QString& b);

    // True for text that is a version and nothing else: one to four fields of
    // at most five digits, optionally signed (the device reports signed
    // words). Only such text is taken from the device, the firmware dialog or
    // the server, so whatever shows a version shows digits and dots.
    static bool isPlain(const QString& text);
};
