/*
 * Takes the environment variable, or the build's value when that is blank, and strips outer
 * whitespace, then trailing slashes.
 */
#include "FirmwareServerAddress.h"

#ifndef TB_FIRMWARE_SERVER_URL
#define TB_FIRMWARE_SERVER_URL ""
#endif

QString FirmwareServerAddress::base()
{
    QString url = qEnvironmentVariable("TONEBENCH_FIRMWARE_SERVER_URL").trimmed();
    if (url.isEmpty())
        url = QString::fromUtf8(TB_FIRMWARE_SERVER_URL).trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}
