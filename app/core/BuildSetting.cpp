/*
 * Prefers the trimmed environment variable, read anew at each call, over the trimmed UTF-8 build
 * default.
 */
#include "BuildSetting.h"

#include <QtGlobal>

QString BuildSetting::value(const char* environmentVariable, const char* buildDefault)
{
    const QString fromEnvironment = qEnvironmentVariable(environmentVariable).trimmed();
    return fromEnvironment.isEmpty() ? QString::fromUtf8(buildDefault).trimmed() : fromEnvironment;
}
