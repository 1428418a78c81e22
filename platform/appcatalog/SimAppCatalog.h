#pragma once

// The simulated application tables: installed applications by bundle id
// and bundle path ("/Applications/Name.app"), and processes by pid with
// their executables ("/Applications/Name.app/Contents/MacOS/Name") and, for
// applications, their bundle. Safe to use from any thread.

#include "AppCatalog.h"

#include <QColor>
#include <QMap>

#include <mutex>

namespace appcat {

class SimAppCatalog final : public AppCatalog
{
public:
    struct Application {
        QString bundleId;
        QString displayName;   // "Tone Player"
        QString bundlePath;    // empty: "/Applications/<displayName>.app"
        QColor iconColor = QColor(0x3a, 0x7b, 0xd5);
    };

    SimAppCatalog();

    // Installs an application; returns its bundle path.
    QString addApplication(const Application& app);
    void removeApplication(const QString& bundleId);
    // A running process. With a bundle id of an installed application it is
    // that application, with the bundle's executable; else a plain tool at
    // executablePath.
    void addProcess(qint64 pid, const QString& bundleId, const QString& executablePath = {});
    void removeProcess(qint64 pid);
    void setOwnPid(qint64 pid);
    void setPreferredLanguages(const QStringList& languages);
    // The bundle's executable: "<bundlePath>/Contents/MacOS/<name>".
    static QString executableInBundle(const QString& bundlePath);

    qint64 ownPid() override;
    std::optional<QString> executablePath(qint64 pid) override;
    QString processName(qint64 pid) override;
    std::optional<QString> displayNameAtPath(const QString& path) override;
    std::optional<QString> appPathForBundleId(const QString& bundleId) override;
    QImage iconForFile(const QString& path) override;
    std::optional<RunningApp> runningApplication(qint64 pid) override;
    QImage genericApplicationIcon() override;
    QStringList preferredLanguages() override;

private:
    struct Process {
        QString executablePath;
        QString bundlePath;  // empty for a tool
    };
    static QImage makeIcon(const QColor& color);
    const Application* appAtPath(const QString& path) const;

    std::mutex m_mutex;
    QMap<QString, Application> m_apps;  // by bundle id
    QMap<qint64, Process> m_processes;
    qint64 m_ownPid;
    QStringList m_languages;
};

} // namespace appcat
