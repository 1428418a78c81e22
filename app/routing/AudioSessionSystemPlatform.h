/*
 * Declares the platform that answers questions about audio processes, devices and applications.
 * The reads that return bool hand their value out by reference, so the result must be tested
 * first. The other lookups return the value itself.
 */
#pragma once

#include "AudioSessionPlatform.h"

// The application list's reads through the installed audio layer and
// application catalogue. Reads fail (false, empty) while either is missing.
class AudioSessionSystemPlatform final : public AudioSessionPlatform
{
public:
    bool processObjects(std::vector<uint32_t>& out) override;
    bool processIsRunningOutput(uint32_t process, uint32_t& running) override;
    // Bridges the two kinds of id: it turns an audio process object into the pid that
    // executablePath, processName and the runningApp lookups take.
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
};
