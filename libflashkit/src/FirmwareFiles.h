#pragma once

#include <QString>

namespace Flashkit::detail {

// Where downloaded firmware files lie, what they are called and whether a
// file is the one the server named. Pure file access; any thread.
struct FirmwareFiles
{
    // "ALLUSERSPROFILE" + "/Kelvo/Kelvo Bridge/kelvoExe" when that variable
    // names an absolute folder; else (it is unset on this platform) a folder
    // of this user, beside the progress file: a file another user could swap
    // between the check and the flash is never used.
    static QString downloadFolder();
    // Creates folder with its parents; this user's own folder is made
    // owner-only (0700). False when it cannot be had.
    static bool prepareFolder(const QString& folder);

    // A server version as it may stand in a file name: digits and dots
    // ("1.2.3"). Anything else is the unknown version "104".
    static QString acceptedVersion(const QString& version);
    // A SHA-256 as the server gives it: 64 hexadecimal digits, returned in
    // lower case. Anything else is no digest (empty).
    static QString acceptedSha256(const QString& digest);

    // folder + "/" + prefix + side + version + ".bin", e.g. ".../R2_PC1.2.3.bin".
    static QString filePath(const QString& folder, const QString& prefix, const QString& side,
                            const QString& version);

    enum class Check { Good, Missing, Empty, NoDigest, Mismatch };
    // Whether path holds the firmware whose SHA-256 is expectedSha256: Good
    // when it matches, Mismatch when it differs or expectedSha256 is no
    // SHA-256, NoDigest (the file there and not empty) when expectedSha256 is
    // empty: the caller then decides by where the file came from.
    static Check check(const QString& path, const QString& expectedSha256);
    static const char* describe(Check check);
    // Lower-case hex SHA-256 of a file; empty when it cannot be read.
    static QString sha256(const QString& path);
};

} // namespace Flashkit::detail
