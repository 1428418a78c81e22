/*
 * Answers the catalog queries from in-memory tables instead of the real system. Setters fill one
 * map of applications by bundle id and one of processes by pid; addProcess copies the paths it
 * needs out of the application, so an application should be added before its processes. Queries by
 * path search the applications through appAtPath, and icons are drawn on request from the stored
 * colour. A single non-recursive mutex guards all members, so public methods that take it must not
 * call each other.
 */
#include "SimAppCatalog.h"

#include <QFileInfo>
#include <QLocale>
#include <QPainter>

#include <unistd.h>

namespace appcat {

SimAppCatalog::SimAppCatalog() : m_ownPid(::getpid()), m_languages(QLocale::system().uiLanguages()) {}

QString SimAppCatalog::executableInBundle(const QString& bundlePath)
{
    QString name = QFileInfo(bundlePath).fileName();
    if (name.endsWith(QLatin1String(".app")))
        name.chop(4);
    return bundlePath + QStringLiteral("/Contents/MacOS/") + name;
}

QString SimAppCatalog::addApplication(const Application& app)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Works on a copy so the default path can be filled in. Adding the same bundle id again
    // replaces the entry, but processes already added keep the old path.
    Application a = app;
    if (a.bundlePath.isEmpty())
        a.bundlePath = QStringLiteral("/Applications/") + a.displayName + QStringLiteral(".app");
    m_apps.insert(a.bundleId, a);
    return a.bundlePath;
}

void SimAppCatalog::removeApplication(const QString& bundleId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_apps.remove(bundleId);
}

void SimAppCatalog::addProcess(qint64 pid, const QString& bundleId, const QString& executablePath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Process p;
    auto it = m_apps.constFind(bundleId);
    // An unknown or empty bundle id makes the process a plain tool: its bundlePath stays empty,
    // which runningApplication reads as not an application.
    if (!bundleId.isEmpty() && it != m_apps.constEnd()) {
        p.bundlePath = it->bundlePath;
        p.executablePath = executablePath.isEmpty() ? executableInBundle(it->bundlePath) : executablePath;
    } else {
        p.executablePath = executablePath;
    }
    m_processes.insert(pid, p);
}

void SimAppCatalog::removeProcess(qint64 pid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_processes.remove(pid);
}

void SimAppCatalog::setOwnPid(qint64 pid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ownPid = pid;
}

void SimAppCatalog::setPreferredLanguages(const QStringList& languages)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_languages = languages;
}

qint64 SimAppCatalog::ownPid()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ownPid;
}

std::optional<QString> SimAppCatalog::executablePath(qint64 pid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_processes.constFind(pid);
    // An unknown pid and a process added without any path give the same answer, none.
    if (it == m_processes.constEnd() || it->executablePath.isEmpty())
        return std::nullopt;
    return it->executablePath;
}

QString SimAppCatalog::processName(qint64 pid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_processes.constFind(pid);
    if (it == m_processes.constEnd())
        return QString();
    // The kernel keeps at most 255 bytes of the name.
    QByteArray name = QFileInfo(it->executablePath).fileName().toUtf8().left(255);
    // The limit counts UTF-8 bytes, not characters: 100 characters of three bytes each come back
    // as 85.
    return QString::fromUtf8(name);
}

// The caller must hold m_mutex, and must keep holding it while using the result, which points into
// m_apps.
const SimAppCatalog::Application* SimAppCatalog::appAtPath(const QString& path) const
{
    QString p = path;
    // Trailing slashes are dropped so that "/Applications/Tone Player.app/" matches the stored
    // path; the size test keeps a lone "/" intact.
    while (p.endsWith(QLatin1Char('/')) && p.size() > 1)
        p.chop(1);
    for (const Application& a : m_apps)
        if (a.bundlePath == p)
            return &a;
    return nullptr;
}

std::optional<QString> SimAppCatalog::displayNameAtPath(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const Application* a = appAtPath(path))
        return a->displayName;
    // Paths outside the table are named from their last component. Slashes go first, because
    // fileName() is empty for a path that ends in one.
    QString trimmed = path;
    while (trimmed.endsWith(QLatin1Char('/')) && trimmed.size() > 1)
        trimmed.chop(1);
    QString name = QFileInfo(trimmed).fileName();
    if (name.endsWith(QLatin1String(".app")))
        name.chop(4);
    // The root path "/" has no last component, so it is returned as its own name.
    return name.isEmpty() ? trimmed : name;
}

std::optional<QString> SimAppCatalog::appPathForBundleId(const QString& bundleId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_apps.constFind(bundleId);
    if (it == m_apps.constEnd())
        return std::nullopt;
    return it->bundlePath;
}

QImage SimAppCatalog::makeIcon(const QColor& color)
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the area around the rounded square must be cleared
    // first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The square leaves 8 pixels free on each side (8 + 112 = 120 of 128), and the circle below
    // shares its centre at 64, 64.
    painter.drawRoundedRect(QRectF(8, 8, 112, 112), 24, 24);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawEllipse(QRectF(40, 40, 48, 48));
    return image;
}

QImage SimAppCatalog::iconForFile(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const Application* a = appAtPath(path))
        return makeIcon(a->iconColor);
    return QImage();
}

std::optional<AppCatalog::RunningApp> SimAppCatalog::runningApplication(qint64 pid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_processes.constFind(pid);
    if (it == m_processes.constEnd() || it->bundlePath.isEmpty())
        return std::nullopt;
    RunningApp app;
    app.bundlePath = it->bundlePath;
    // The application may have been removed since addProcess; the process then still reports its
    // bundle path, but with a null icon.
    if (const Application* a = appAtPath(it->bundlePath))
        app.icon = makeIcon(a->iconColor);
    return app;
}

QImage SimAppCatalog::genericApplicationIcon()
{
    // Takes no lock because makeIcon is static and reads no member.
    return makeIcon(QColor(0x9a, 0x9a, 0x9a));
}

QStringList SimAppCatalog::preferredLanguages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_languages;
}

} // namespace appcat
