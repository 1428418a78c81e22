// The application list's platform and router in the running program.

#include "AudioSessionPlatform.h"
#include "AudioSessionRouter.h"

#if __has_include("AppCatalog.h") && __has_include("AudioHal.h")
// Both headers must be found, since the system platform reads through the audio layer and the
// application catalogue alike; one alone counts as absent.
#define TB_SESSIONS_HAVE_SYSTEM 1
#else
#define TB_SESSIONS_HAVE_SYSTEM 0
#endif
#if __has_include("TapMixer.h")
// Tested apart from the system reads, so a build can list applications and still route none.
#define TB_SESSIONS_HAVE_MIXER 1
#else
#define TB_SESSIONS_HAVE_MIXER 0
#endif

#if TB_SESSIONS_HAVE_SYSTEM
#include "AudioSessionSystemPlatform.h"
#endif
#if TB_SESSIONS_HAVE_MIXER
#include "AudioSessionTapRouter.h"
#endif

namespace {

// Without the audio layer nothing plays: every read fails, the list stays empty.
[[maybe_unused]] std::shared_ptr<AudioSessionPlatform> absentPlatform()
{
    // Local to the function, so the rest of the program sees it only through the interface. The
    // reads leave their out parameters untouched, so a caller must go by the returned false.
    class Absent final : public AudioSessionPlatform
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
    return std::make_shared<Absent>();
}

// Without the mixer nothing can be routed.
[[maybe_unused]] std::shared_ptr<AudioSessionRouter> absentRouter()
{
    class Absent final : public AudioSessionRouter
    {
    public:
        // Ignoring the device loses nothing, because assign below refuses every process.
        void setR2Device(uint32_t) override {}
        bool assign(const std::string&, uint32_t) override { return false; }
        void unassignProc(uint32_t) override {}
    };
    return std::make_shared<Absent>();
}

} // namespace

// The preprocessor makes the choice, so a class whose header was not found is never named. The
// fallback function then goes unused in the other case, hence its maybe_unused mark. Each call
// makes a new object.
std::shared_ptr<AudioSessionPlatform> AudioSessionPlatform::createDefault()
{
#if TB_SESSIONS_HAVE_SYSTEM
    return std::make_shared<AudioSessionSystemPlatform>();
#else
    return absentPlatform();
#endif
}

// Depends on the mixer's flag alone, so a real platform may be paired with the router that refuses
// everything.
std::shared_ptr<AudioSessionRouter> AudioSessionRouter::createDefault()
{
#if TB_SESSIONS_HAVE_MIXER
    return std::make_shared<AudioSessionTapRouter>();
#else
    return absentRouter();
#endif
}
