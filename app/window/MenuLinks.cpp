/*
 * Pairs each menu key with an environment variable name and a compile-time default, and leaves the
 * choice to BuildSetting::value.
 */
#include "MenuLinks.h"

#include "BuildSetting.h"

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

QVariantMap MenuLinks::fromBuildAndEnvironment()
{
    // The map is built anew on each call, so a copy taken earlier does not follow later changes.
    return {
        {QStringLiteral("community"), BuildSetting::value("TONEBENCH_COMMUNITY_URL", TB_COMMUNITY_URL)},
        {QStringLiteral("guideEnglish"), BuildSetting::value("TONEBENCH_GUIDE_EN_URL", TB_GUIDE_EN_URL)},
        {QStringLiteral("guideChinese"), BuildSetting::value("TONEBENCH_GUIDE_ZH_URL", TB_GUIDE_ZH_URL)},
        {QStringLiteral("support"), BuildSetting::value("TONEBENCH_SUPPORT_URL", TB_SUPPORT_URL)},
    };
}
