#pragma once

// What the program asks the system about applications: its own pid, the
// executable and name of a pid, the display name of an application bundle,
// the bundle of an identifier, icons, the running application of a pid, and
// the user's preferred languages. One instance is installed at start-up.

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace appcat {

class AppCatalog
{
public:
    struct RunningApp {
        QImage icon;
        std::optional<QString> bundlePath;
    };

    virtual ~AppCatalog();

    static AppCatalog& instance();
    static void install(std::unique_ptr<AppCatalog> catalog);

    virtual qint64 ownPid() = 0;
    // The full path of the pid's executable; none when the pid is unknown.
    virtual std::optional<QString> executablePath(qint64 pid) = 0;
    // The process name (at most 255 bytes); "" when the pid is unknown.
    virtual QString processName(qint64 pid) = 0;
    // The name the file browser shows for a path (an application bundle's
    // name without ".app"); none for an empty path.
    virtual std::optional<QString> displayNameAtPath(const QString& path) = 0;
    // The bundle path of an application identifier; none when not installed.
    virtual std::optional<QString> appPathForBundleId(const QString& bundleId) = 0;
    // Null when the file has no icon of its own.
    virtual QImage iconForFile(const QString& path) = 0;
    // None when the pid is not a running application (a daemon, a tool, gone).
    virtual std::optional<RunningApp> runningApplication(qint64 pid) = 0;
    virtual QImage genericApplicationIcon() = 0;
    // BCP-47 tags, most preferred first.
    virtual QStringList preferredLanguages() = 0;
};

} // namespace appcat
