#pragma once

#include "AudioSessionPlatform.h"

namespace ahal {
class AudioHal;
}
namespace appcat {
class AppCatalog;
}

// The application list's reads through the audio layer and the application
// catalogue: the installed ones, or for tests and tools explicit ones that
// outlive it. Audio reads fail while no audio layer is installed.
class AudioSessionSystemPlatform final : public AudioSessionPlatform
{
public:
    AudioSessionSystemPlatform() = default;
    AudioSessionSystemPlatform(ahal::AudioHal* hal, appcat::AppCatalog* catalog);

    bool processObjects(std::vector<uint32_t>& out) override;
    bool processIsRunningOutput(uint32_t process, uint32_t& running) override;
    bool processPid(uint32_t process, int32_t& pid) override;
    bool processBundleId(uint32_t process, std::string& out) override;
    bool devices(std::vector<uint32_t>& out) override;
    bool deviceManufacturer(uint32_t device, std::string& out) override;
    bool deviceName(uint32_t device, std::string& out) override;

    qint64 ownPid() override;
    QString executablePath(qint64 pid) override;
    QString processName(qint64 pid) override;
    QString displayNameAtPath(const QString& path) override;
    QString appPathForBundleId(const QString& bundleId) override;
    QImage iconForFile(const QString& path) override;
    QImage runningAppIcon(qint64 pid) override;
    QString runningAppBundlePath(qint64 pid) override;
    QImage genericAppIcon() override;

private:
    ahal::AudioHal* hal() const;
    appcat::AppCatalog& catalog() const;

    ahal::AudioHal* m_hal = nullptr;
    appcat::AppCatalog* m_catalog = nullptr;
};
