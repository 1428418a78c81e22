#include "MenuLinks.h"

#include <QString>

#ifndef TB_COMMUNITY_URL
#define TB_COMMUNITY_URL ""
#endif
#ifndef TB_GUIDE_EN_URL
#define TB_GUIDE_EN_URL ""
#endif
#ifndef TB_GUIDE_ZH_URL
#define TB_GUIDE_ZH_URL ""
#endif
#ifndef TB_SUPPORT_URL
#define TB_SUPPORT_URL ""
#endif

namespace {

QString setting(const char* variable, const char* buildDefault)
{
    const QString fromEnvironment = qEnvironmentVariable(variable).trimmed();
    return fromEnvironment.isEmpty() ? QString::fromUtf8(buildDefault).trimmed() : fromEnvironment;
}

} // namespace

QVariantMap MenuLinks::fromBuildAndEnvironment()
{
    return {
        {QStringLiteral("community"), setting("TONEBENCH_COMMUNITY_URL", TB_COMMUNITY_URL)},
        {QStringLiteral("guideEnglish"), setting("TONEBENCH_GUIDE_EN_URL", TB_GUIDE_EN_URL)},
        {QStringLiteral("guideChinese"), setting("TONEBENCH_GUIDE_ZH_URL", TB_GUIDE_ZH_URL)},
        {QStringLiteral("support"), setting("TONEBENCH_SUPPORT_URL", TB_SUPPORT_URL)},
    };
}
