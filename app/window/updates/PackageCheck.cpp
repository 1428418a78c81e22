/*
 * Judges a package from its bytes as they stream past and from what the reply states at the end.
 * addBytes feeds a running hash, a byte count and a copy of the opening bytes; verdict then weighs
 * these and returns the first check that fails. Both digests pass through lower-case hex, so plain
 * string comparison is enough. The totals have no reset, so each download attempt needs a fresh
 * object.
 */
#include "PackageCheck.h"

#include <QFile>
#include <QHostAddress>

namespace {

constexpr int kHeadBytes = 512;

} // namespace

PackageCheck::PackageCheck(const QString& expectedSha256)
    : m_expected(normalizedDigest(expectedSha256))
{
}

void PackageCheck::addBytes(const QByteArray& bytes)
{
    // The copy stops at kHeadBytes however the blocks fall: with 500 bytes held, a block of 100
    // adds only 12.
    if (m_head.size() < kHeadBytes)
        m_head.append(bytes.left(kHeadBytes - m_head.size()));
    m_hash.addData(bytes);
    m_size += bytes.size();
}

PackageCheck::Verdict PackageCheck::verdict(const QUrl& finalUrl, int httpStatus, qint64 announcedLength,
                                            const QByteArray& contentType) const
{
    // A redirect may have moved the transfer; judge where the bytes came from.
    if (!isAllowedPackageUrl(finalUrl))
        return Verdict::NotSecure;
    if (httpStatus != 200)
        return Verdict::WrongStatus;
    // A length of 0 counts as announced, so any body bytes then give Incomplete; only a negative
    // length skips this comparison.
    if (announcedLength >= 0 && m_size != announcedLength)
        return Verdict::Incomplete;
    if (looksLikeHtml(contentType))
        return Verdict::HtmlPage;
    if (!m_expected.isEmpty() && QString::fromLatin1(m_hash.result().toHex()) != m_expected)
        return Verdict::DigestMismatch;
    return Verdict::Ok;
}

const char* PackageCheck::describe(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Ok:
        return "ok";
    case Verdict::NotSecure:
        return "not served over HTTPS";
    case Verdict::WrongStatus:
        return "HTTP status is not 200";
    case Verdict::Incomplete:
        return "size differs from the announced length";
    case Verdict::HtmlPage:
        return "an HTML page, not a package";
    case Verdict::DigestMismatch:
        return "SHA-256 differs from the update information";
    }
    return "unknown";
}

bool PackageCheck::isAllowedPackageUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString PackageCheck::fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QString PackageCheck::normalizedDigest(const QString& hex)
{
    return hex.trimmed().toLower();
}

bool PackageCheck::looksLikeHtml(const QByteArray& contentType) const
{
    if (contentType.trimmed().toLower().startsWith("text/html"))
        return true;
    // Trimming comes before the cut, so leading blank lines don't use up the 64 bytes compared.
    const QByteArray start = m_head.trimmed().left(64).toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html");
}
