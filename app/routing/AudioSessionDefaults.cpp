// The application list's platform and router in the running program.

#include "AudioSessionPlatform.h"
#include "AudioSessionRouter.h"

namespace {

// Until the audio layer and the mixer are present, nothing plays and nothing
// can be routed: every read fails, so the list stays empty.
class AbsentPlatform final : public AudioSessionPlatform
{
public:
    bool processObjects(std::vector<uint32_t>&) override { return false; }
    bool processIsRunningOutput(uint32_t, uint32_t&) override { return false; }
    bool processPid(uint32_t, int32_t&) override { return false; }
    bool processBundleId(uint32_t, std::string&) override { return false; }
    bool devices(std::vector<uint32_t>&) override { return false; }
    bool deviceManufacturer(uint32_t, std::string&) override { return false; }
    bool deviceName(uint32_t, std::string&) override { return false; }
    qint64 ownPid() override { return 0; }
    QString executablePath(qint64) override { return {}; }
    QString processName(qint64) override { return {}; }
    QString displayNameAtPath(const QString&) override { return {}; }
    QString appPathForBundleId(const QString&) override { return {}; }
    QImage iconForFile(const QString&) override { return {}; }
    QImage runningAppIcon(qint64) override { return {}; }
    QString runningAppBundlePath(qint64) override { return {}; }
    QImage genericAppIcon() override { return {}; }
};

class AbsentRouter final : public AudioSessionRouter
{
public:
    void setR2Device(uint32_t) override {}
    bool assign(const std::string&, uint32_t) override { return false; }
    void unassignProc(uint32_t) override {}
};

} // namespace

std::shared_ptr<AudioSessionPlatform> AudioSessionPlatform::createDefault()
{
    return std::make_shared<AbsentPlatform>();
}

std::shared_ptr<AudioSessionRouter> AudioSessionRouter::createDefault()
{
    return std::make_shared<AbsentRouter>();
}
