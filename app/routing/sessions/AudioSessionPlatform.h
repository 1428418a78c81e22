#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the application list reads of the system: the audio layer's process
// objects and devices, and the application catalogue (own pid, executable
// paths, names, icons). Each read reports failure as false, so one failed
// read skips one process the way the list's rules ask.
class AudioSessionPlatform
{
public:
    virtual ~AudioSessionPlatform();

    // The platform of the running program: the installed audio layer and
    // application catalogue.
    static std::shared_ptr<AudioSessionPlatform> createDefault();

    // --- Audio layer
    virtual bool processObjects(std::vector<uint32_t>& out) = 0;
    virtual bool processIsRunningOutput(uint32_t process, uint32_t& running) = 0;
    virtual bool processPid(uint32_t process, int32_t& pid) = 0;
    virtual bool processBundleId(uint32_t process, std::string& out) = 0;
    virtual bool devices(std::vector<uint32_t>& out) = 0;
    virtual bool deviceManufacturer(uint32_t device, std::string& out) = 0;
    virtual bool deviceName(uint32_t device, std::string& out) = 0;

    // --- Application catalogue; an empty string or a null image is "none".
    virtual qint64 ownPid() = 0;
    virtual QString executablePath(qint64 pid) = 0;
    virtual QString processName(qint64 pid) = 0;
    virtual QString displayNameAtPath(const QString& path) = 0;
    virtual QString appPathForBundleId(const QString& bundleId) = 0;
    virtual QImage iconForFile(const QString& path) = 0;
    virtual QImage runningAppIcon(qint64 pid) = 0;
    virtual QString runningAppBundlePath(qint64 pid) = 0;
    virtual QImage genericAppIcon() = 0;
};
