#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QUrl>

// What a downloaded program package must show before it is handed to the
// installer: it came over HTTPS (plain HTTP only from this computer), the
// server answered 200, the body is as long as the server announced, it is
// not an HTML page (a captive portal or an error page served with 200), and
// its SHA-256 matches the one of the update information when that names one.
// The bytes are checked as they arrive, so the file is never read back.
//
// Threads: GUI thread (one object per download attempt).
class PackageCheck
{
public:
    enum class Verdict { Ok, NotSecure, WrongStatus, Incomplete, HtmlPage, DigestMismatch };

    // expectedSha256: hex, any case; empty when the update information names none.
    explicit PackageCheck(const QString& expectedSha256 = {});

    void addBytes(const QByteArray& bytes);
    qint64 bytesSeen() const { return m_size; }

    // announcedLength < 0: the server announced none.
    Verdict verdict(const QUrl& finalUrl, int httpStatus, qint64 announcedLength,
                    const QByteArray& contentType) const;

    static const char* describe(Verdict verdict);

    // HTTPS anywhere; plain HTTP only to a loopback address (the maker's
    // servers played on this computer).
    static bool isAllowedPackageUrl(const QUrl& url);
    // Lower-case hex of a file's SHA-256; empty when it cannot be read.
    static QString fileSha256(const QString& path);
    static QString normalizedDigest(const QString& hex);

private:
    bool looksLikeHtml(const QByteArray& contentType) const;

    QString m_expected;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    QByteArray m_head;  // the first bytes, to tell an HTML page
    qint64 m_size = 0;
};
