/*
 * Turns a process id and a bundle identifier into a display name and a small PNG icon, with the
 * system reads going through the platform object. Names and icons are looked up first by the
 * outermost application folder around the executable, then by weaker sources. The per-second poll
 * uses the cached icon lookup and afterwards passes the set of listed processes, which bounds the
 * cache.
 */
#include "AudioSessionAppInfo.h"

#include "AudioSessionPlatform.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace {

const QString kAppSuffix = QStringLiteral(".app");
constexpr int kIconSize = 64;

QString withoutAppSuffix(const QString& name)
{
    // "Music.app" becomes "Music"; the match is case-sensitive, so "Music.APP" stays whole.
    if (name.endsWith(kAppSuffix, Qt::CaseSensitive))
        return name.left(name.size() - kAppSuffix.size());
    return name;
}

QString renderIcon(const QImage& icon)
{
    QImage canvas(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before drawing.
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is encoded below; an active painter
        // may still hold unfinished drawing.
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(1.0);
        // The whole icon is stretched to the square, so one that is not square loses its
        // proportions.
        painter.drawImage(QRect(0, 0, kIconSize, kIconSize), icon, icon.rect());
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "PNG") || png.isEmpty())
        return QString();
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

AudioSessionAppInfo::AudioSessionAppInfo(std::shared_ptr<AudioSessionPlatform> platform)
    : m_platform(std::move(platform))
{
}

QString AudioSessionAppInfo::bundlePathOf(const QString& executablePath)
{
    if (executablePath.isEmpty())
        return QString();
    QString result;
    QStringList components;
    // Splitting drops the leading slash, so the root goes in as its own component. For
    // "/Applications/A.app/Contents/B.app/Contents/MacOS/B" the loop builds "/", "/Applications/"
    // and "/Applications/A.app/", and returns there, before it reaches B.app.
    if (executablePath.startsWith(QLatin1Char('/')))
        components << QStringLiteral("/");
    const QStringList parts = executablePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    components << parts;
    for (const QString& component : components) {
        result += component;
        if (component != QLatin1String("/"))
            result += QLatin1Char('/');
        if (component != QLatin1String("/") && component.endsWith(kAppSuffix, Qt::CaseSensitive))
            return result;
    }
    return QString();
}

QString AudioSessionAppInfo::appBundlePath(qint64 pid) const
{
    if (pid <= 0)
        return QString();
    return bundlePathOf(m_platform->executablePath(pid));
}

// Tries the enclosing application, then the application registered for the bundle id, then the
// process name. An empty answer moves on to the next source, and the bundle id itself is the last
// resort.
QString AudioSessionAppInfo::appDisplayName(const QString& bundleId, qint64 pid) const
{
    const QString bundlePath = appBundlePath(pid);
    if (!bundlePath.isEmpty()) {
        const QString name = m_platform->displayNameAtPath(bundlePath);
        if (!name.isEmpty())
            return withoutAppSuffix(name);
    }
    if (!bundleId.isEmpty()) {
        const QString appPath = m_platform->appPathForBundleId(bundleId);
        if (!appPath.isEmpty()) {
            const QString name = m_platform->displayNameAtPath(appPath);
            if (!name.isEmpty())
                return withoutAppSuffix(name);
        }
    }
    if (pid > 0) {
        const QString name = m_platform->processName(pid);
        if (!name.isEmpty())
            return name;
    }
    return bundleId;
}

QString AudioSessionAppInfo::appIconDataUrl(const QString& bundleId, qint64 pid) const
{
    QImage icon;
    if (pid > 0) {
        const QString bundlePath = appBundlePath(pid);
        if (!bundlePath.isEmpty())
            icon = m_platform->iconForFile(bundlePath);
    }
    // Each later source is asked only while the icon is still null, so the enclosing bundle's icon
    // wins over the running application's own.
    if (icon.isNull() && pid > 0) {
        icon = m_platform->runningAppIcon(pid);
        if (icon.isNull()) {
            const QString runningPath = m_platform->runningAppBundlePath(pid);
            if (!runningPath.isEmpty())
                icon = m_platform->iconForFile(runningPath);
        }
    }
    if (icon.isNull() && !bundleId.isEmpty()) {
        const QString appPath = m_platform->appPathForBundleId(bundleId);
        if (!appPath.isEmpty())
            icon = m_platform->iconForFile(appPath);
    }
    if (icon.isNull())
        icon = m_platform->genericAppIcon();
    if (icon.isNull())
        return QString();
    return renderIcon(icon);
}

// An empty result is cached too, so a process without an icon is not looked up again while it
// stays listed.
QString AudioSessionAppInfo::cachedIconDataUrl(const QString& bundleId, qint64 pid)
{
    const QPair<qint64, QString> key(pid, bundleId);
    const auto it = m_iconCache.constFind(key);
    if (it != m_iconCache.constEnd())
        return it.value();
    const QString url = appIconDataUrl(bundleId, pid);
    m_iconCache.insert(key, url);
    return url;
}

void AudioSessionAppInfo::keepIconsOf(const QSet<QPair<qint64, QString>>& listed)
{
    // erase returns the next valid iterator, so the loop advances by hand only when it keeps an
    // entry.
    for (auto it = m_iconCache.begin(); it != m_iconCache.end();) {
        if (listed.contains(it.key()))
            ++it;
        else
            it = m_iconCache.erase(it);
    }
}
