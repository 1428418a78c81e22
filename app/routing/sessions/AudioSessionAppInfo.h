#pragma once

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>

#include <memory>

class AudioSessionPlatform;

// Names and icons of the applications that play audio. A helper process
// inside an application's bundle (also in a bundle nested in it) is named and
// iconised as the outermost application.
class AudioSessionAppInfo
{
public:
    explicit AudioSessionAppInfo(std::shared_ptr<AudioSessionPlatform> platform);

    // The outermost ".app" folder of an executable path, with a trailing
    // "/"; empty when no component ends in ".app".
    static QString bundlePathOf(const QString& executablePath);

    QString appBundlePath(qint64 pid) const;
    QString appDisplayName(const QString& bundleId, qint64 pid) const;
    // The icon as "data:image/png;base64,..." (64 x 64), or empty.
    QString appIconDataUrl(const QString& bundleId, qint64 pid) const;

    // The icon, rendered once per (pid, bundle id) while that process is
    // listed: rendering and PNG encoding every second for every application
    // would cost the main thread for nothing.
    QString cachedIconDataUrl(const QString& bundleId, qint64 pid);
    // Forgets the icons of the processes no longer listed.
    void keepIconsOf(const QSet<QPair<qint64, QString>>& listed);
    int cachedIconCount() const { return m_iconCache.size(); }

private:
    std::shared_ptr<AudioSessionPlatform> m_platform;
    QHash<QPair<qint64, QString>, QString> m_iconCache;
};
