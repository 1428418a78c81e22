/*
 * Judges a URL by its scheme and host alone, without any network access; isAccepted() and
 * describe() share the same two tests, so they agree on what is refused.
 */
#include "DownloadOrigin.h"

#include <QHostAddress>

namespace Flashkit::detail {

namespace {

bool isHttps(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

bool isLoopbackHttp(const QUrl& url)
{
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool DownloadOrigin::isAccepted(const QUrl& url)
{
    return url.isValid() && (isHttps(url) || isLoopbackHttp(url));
}

QString DownloadOrigin::describe(const QUrl& url)
{
    if (!url.isValid())
        return {};
    if (isHttps(url))
        return QStringLiteral("HTTPS");
    if (isLoopbackHttp(url))
        return QStringLiteral("plain HTTP from this computer");
    return {};
}

} // namespace Flashkit::detail
