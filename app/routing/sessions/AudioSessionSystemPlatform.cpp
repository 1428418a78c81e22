/*
 * Answers the application list's reads by forwarding each one to the audio layer or the
 * application catalogue and flattening the result: a status becomes a bool, and a missing value
 * becomes an empty string or a null image. Both sources are looked up again on every call, so
 * without explicit pointers an audio layer installed later serves the next read.
 */
#include "AudioSessionSystemPlatform.h"

#include "AppCatalog.h"
#include "AudioHal.h"

// Stores the pointers without taking ownership. Either may be null on its own, and that source
// then falls back to the installed one.
AudioSessionSystemPlatform::AudioSessionSystemPlatform(ahal::AudioHal* hal, appcat::AppCatalog* catalog)
    : m_hal(hal)
    , m_catalog(catalog)
{
}

ahal::AudioHal* AudioSessionSystemPlatform::hal() const
{
    if (m_hal)
        return m_hal;
    // Checks for installation before asking for the instance, so that a missing layer comes back
    // as null, which each audio read turns into false.
    return ahal::AudioHal::isInstalled() ? &ahal::AudioHal::instance() : nullptr;
}

appcat::AppCatalog& AudioSessionSystemPlatform::catalog() const
{
    // Unlike hal(), this yields a reference in both cases, so the catalogue reads need no null
    // check.
    return m_catalog ? *m_catalog : appcat::AppCatalog::instance();
}

bool AudioSessionSystemPlatform::processObjects(std::vector<uint32_t>& out)
{
    ahal::AudioHal* h = hal();
    // The null test must come first: with no layer the call is skipped, the result is false and
    // out keeps whatever the caller put there.
    return h && h->processObjects(out) == ahal::kNoError;
}

bool AudioSessionSystemPlatform::processIsRunningOutput(uint32_t process, uint32_t& running)
{
    ahal::AudioHal* h = hal();
    // The return value says only whether the read worked; whether the process is playing is in
    // running, so callers must test both.
    return h && h->processIsRunningOutput(process, running) == ahal::kNoError;
}

bool AudioSessionSystemPlatform::processPid(uint32_t process, int32_t& pid)
{
    ahal::AudioHal* h = hal();
    return h && h->processPid(process, pid) == ahal::kNoError;
}

bool AudioSessionSystemPlatform::processBundleId(uint32_t process, std::string& out)
{
    ahal::AudioHal* h = hal();
    return h && h->processBundleId(process, out) == ahal::kNoError;
}

bool AudioSessionSystemPlatform::devices(std::vector<uint32_t>& out)
{
    ahal::AudioHal* h = hal();
    return h && h->devices(out) == ahal::kNoError;
}

bool AudioSessionSystemPlatform::deviceManufacturer(uint32_t device, std::string& out)
{
    ahal::AudioHal* h = hal();
    return h && h->manufacturer(device, out) == ahal::kNoError;
}

bool AudioSessionSystemPlatform::deviceName(uint32_t device, std::string& out)
{
    ahal::AudioHal* h = hal();
    return h && h->objectName(device, out) == ahal::kNoError;
}

qint64 AudioSessionSystemPlatform::ownPid()
{
    return catalog().ownPid();
}

QString AudioSessionSystemPlatform::executablePath(qint64 pid)
{
    // An absent path and an empty one look the same to the caller, which is the interface's
    // "none".
    return catalog().executablePath(pid).value_or(QString());
}

QString AudioSessionSystemPlatform::processName(qint64 pid)
{
    return catalog().processName(pid);
}

QString AudioSessionSystemPlatform::displayNameAtPath(const QString& path)
{
    return catalog().displayNameAtPath(path).value_or(QString());
}

QString AudioSessionSystemPlatform::appPathForBundleId(const QString& bundleId)
{
    return catalog().appPathForBundleId(bundleId).value_or(QString());
}

QImage AudioSessionSystemPlatform::iconForFile(const QString& path)
{
    return catalog().iconForFile(path);
}

QImage AudioSessionSystemPlatform::runningAppIcon(qint64 pid)
{
    const auto app = catalog().runningApplication(pid);
    // A null image covers both a pid with no running application and an application without an
    // icon.
    return app ? app->icon : QImage();
}

QString AudioSessionSystemPlatform::runningAppBundlePath(qint64 pid)
{
    const auto app = catalog().runningApplication(pid);
    // Two things can be missing, the application and its bundle path; the order of the tests keeps
    // either from being dereferenced when absent.
    return app && app->bundlePath ? *app->bundlePath : QString();
}

QImage AudioSessionSystemPlatform::genericAppIcon()
{
    return catalog().genericApplicationIcon();
}
