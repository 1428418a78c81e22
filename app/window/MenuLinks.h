#pragma once

#include <QVariantMap>

// The web addresses the menu bar opens: the community invitation, the user
// guide in English and in Chinese, and the support page. They are settings
// of the build (CMake cache variables), each replaceable when ToneBench runs
// by an environment variable:
//   TONEBENCH_COMMUNITY_URL, TONEBENCH_GUIDE_EN_URL, TONEBENCH_GUIDE_ZH_URL,
//   TONEBENCH_SUPPORT_URL
// An empty address opens nothing.
class MenuLinks
{
public:
    MenuLinks() = delete;

    // The keys "community", "guideEnglish", "guideChinese" and "support";
    // handed to QML as the context property "menuLinks". Any thread.
    static QVariantMap fromBuildAndEnvironment();
};
