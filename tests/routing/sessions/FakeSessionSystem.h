/*
 * Stands in for the operating system and the audio router in tests of the application list. A test
 * fills the public tables and flags of FakeSessionPlatform, and the overridden queries answer from
 * them: list queries give object ids, and later queries look each id up again. A missing entry
 * gives false, an empty string or a null image, according to the return type. FakeSessionRouter
 * changes nothing and writes each call down as text, so a test can compare both the calls and
 * their order.
 */
#pragma once

// A scripted system for the application list: process objects, devices and
// the application catalogue as tables, and a router that records the mixer
// calls it receives.

#include "AudioSessionPlatform.h"
#include "AudioSessionRouter.h"

#include <QHash>
#include <QImage>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// The defaults describe a process that is playing and answers every query; each fail flag makes
// just one query return false. addApp fills the first three members by position, so their order
// matters.
struct FakeProcess {
    uint32_t object = 0;
    int32_t pid = 0;
    std::string bundleId;
    uint32_t running = 1;
    bool failRunning = false;
    bool failPid = false;
    bool failBundle = false;
};

struct FakeDevice {
    uint32_t id = 0;
    std::string maker;
    std::string name;
};

// Lets both structs travel in a QVariant, as columns of test data do.
Q_DECLARE_METATYPE(FakeProcess)
Q_DECLARE_METATYPE(FakeDevice)

inline QImage solidImage(QColor colour, int size = 32)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

class FakeSessionPlatform final : public AudioSessionPlatform
{
public:
    std::vector<FakeProcess> processes;
    std::vector<FakeDevice> deviceList;
    // Makes the whole list query fail, unlike the flags in FakeProcess, which fail a query for one
    // process.
    bool failProcessList = false;
    int processListQueries = 0;
    int iconLookups = 0;
    qint64 own = 4242;

    QHash<qint64, QString> exePaths;
    QHash<qint64, QString> procNames;
    QHash<QString, QString> displayNames;   // path -> name
    QHash<QString, QString> appPaths;       // bundle id -> path
    QHash<QString, QImage> fileIcons;       // path -> icon
    QHash<qint64, QImage> runningIcons;
    QHash<qint64, QString> runningPaths;
    QImage generic;

    // A process playing from /Applications/<name>.app with that display name
    // and a red icon.
    void addApp(uint32_t object, int32_t pid, const QString& bundleId, const QString& name)
    {
        processes.push_back({object, pid, bundleId.toStdString()});
        // The trailing slash is part of the key. Lookups match the exact string, so
        // "/Applications/Foo.app/" finds the name "Foo.app" and the icon, while the same path
        // without the slash finds neither.
        const QString bundle = QStringLiteral("/Applications/%1.app/").arg(name);
        exePaths.insert(pid, QStringLiteral("/Applications/%1.app/Contents/MacOS/%1").arg(name));
        displayNames.insert(bundle, name + QStringLiteral(".app"));
        fileIcons.insert(bundle, solidImage(Qt::red));
    }

    // Gives a test access to a process it wants to change, such as stopping it or making a query
    // fail. The pointer goes into the vector, so it is no longer valid once addApp or push_back
    // makes the vector grow. With duplicate pids the first entry wins.
    FakeProcess* find(int32_t pid)
    {
        for (FakeProcess& p : processes)
            if (p.pid == pid)
                return &p;
        return nullptr;
    }

    bool processObjects(std::vector<uint32_t>& out) override
    {
        // Counted before the failure check, so failed queries are included.
        ++processListQueries;
        if (failProcessList)
            return false;
        // Reached only on success; a failed query leaves the caller's list as it was.
        out.clear();
        for (const FakeProcess& p : processes)
            out.push_back(p.object);
        return true;
    }
    const FakeProcess* byObject(uint32_t object) const
    {
        for (const FakeProcess& p : processes)
            if (p.object == object)
                return &p;
        return nullptr;
    }
    bool processIsRunningOutput(uint32_t process, uint32_t& running) override
    {
        const FakeProcess* p = byObject(process);
        // An unknown object and a process told to fail look the same to the caller, and the output
        // is not written in either case.
        if (!p || p->failRunning)
            return false;
        running = p->running;
        return true;
    }
    bool processPid(uint32_t process, int32_t& pid) override
    {
        const FakeProcess* p = byObject(process);
        if (!p || p->failPid)
            return false;
        pid = p->pid;
        return true;
    }
    bool processBundleId(uint32_t process, std::string& out) override
    {
        const FakeProcess* p = byObject(process);
        if (!p || p->failBundle)
            return false;
        out = p->bundleId;
        return true;
    }
    // Has no failure flag: with no devices it succeeds with an empty list.
    bool devices(std::vector<uint32_t>& out) override
    {
        out.clear();
        for (const FakeDevice& d : deviceList)
            out.push_back(d.id);
        return true;
    }
    bool deviceManufacturer(uint32_t device, std::string& out) override
    {
        for (const FakeDevice& d : deviceList)
            if (d.id == device) {
                out = d.maker;
                return true;
            }
        // An id that is not in the table fails and leaves out unchanged.
        return false;
    }
    bool deviceName(uint32_t device, std::string& out) override
    {
        for (const FakeDevice& d : deviceList)
            if (d.id == device) {
                out = d.name;
                return true;
            }
        return false;
    }
    qint64 ownPid() override { return own; }
    // QHash::value returns a default-constructed value for an absent key and does not insert it,
    // so lookups leave the tables unchanged.
    QString executablePath(qint64 pid) override { return exePaths.value(pid); }
    QString processName(qint64 pid) override { return procNames.value(pid); }
    QString displayNameAtPath(const QString& path) override { return displayNames.value(path); }
    QString appPathForBundleId(const QString& bundleId) override { return appPaths.value(bundleId); }
    QImage iconForFile(const QString& path) override
    {
        // Counts misses as well as hits, but only lookups by file; runningAppIcon and
        // genericAppIcon are not counted.
        ++iconLookups;
        return fileIcons.value(path);
    }
    QImage runningAppIcon(qint64 pid) override { return runningIcons.value(pid); }
    QString runningAppBundlePath(qint64 pid) override { return runningPaths.value(pid); }
    QImage genericAppIcon() override { return generic; }
};

class FakeSessionRouter final : public AudioSessionRouter
{
public:
    QStringList calls;
    // The answer given to every assign call until a test changes it.
    bool assignResult = true;

    void setR2Device(uint32_t device) override { calls << QStringLiteral("setR2Device %1").arg(device); }
    bool assign(const std::string& channel, uint32_t processObject) override
    {
        // Recorded before the result is returned, so a refused assign is in the list too. Channel
        // "A" with object 7 gives "assign A 7".
        calls << QStringLiteral("assign %1 %2").arg(QString::fromStdString(channel)).arg(processObject);
        return assignResult;
    }
    void unassignProc(uint32_t processObject) override { calls << QStringLiteral("unassignProc %1").arg(processObject); }
};
