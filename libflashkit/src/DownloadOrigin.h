#pragma once

#include <QString>
#include <QUrl>

namespace Flashkit::detail {

// Where firmware may be downloaded from: over HTTPS from any server, or over
// plain HTTP only from this computer (a loopback address, the maker's server
// played locally). A file from such a place is flashed even when the server
// names no SHA-256 for it; nothing else is downloaded at all. The program's
// own updates follow the same rule. Pure; any thread.
struct DownloadOrigin
{
    static bool isAccepted(const QUrl& url);
    // For the log: "HTTPS" or "plain HTTP from this computer" (empty when refused).
    static QString describe(const QUrl& url);
};

} // namespace Flashkit::detail
