/*
 * Builds the settings once, on first use, taking each server address from the environment when it
 * is set to more than blanks and from the build otherwise.
 */
#include "FlashkitConfig.h"

#include <QByteArray>

namespace Flashkit::detail {

namespace {

QString baseAddress(const char* variable, const char* built)
{
    QString url = qEnvironmentVariable(variable);
    if (url.trimmed().isEmpty())
        url = QString::fromUtf8(built);
    url = url.trimmed();
    // All trailing slashes go, not just one: "host/a//" becomes "host/a".
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

} // namespace

FlashkitConfig FlashkitConfig::defaults()
{
    FlashkitConfig c;
    c.firmwareServerUrl = baseAddress("TONEBENCH_FIRMWARE_SERVER_URL", TB_FIRMWARE_SERVER_URL);
    c.updateServerUrl = baseAddress("TONEBENCH_UPDATE_SERVER_URL", TB_UPDATE_SERVER_URL);
    return c;
}

FlashkitConfig& FlashkitConfig::current()
{
    static FlashkitConfig config = defaults();
    return config;
}

} // namespace Flashkit::detail
