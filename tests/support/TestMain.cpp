#include "TestMain.h"

#include <QDir>

#include <cstdlib>
#include <sys/stat.h>

namespace tbtest {

IsolatedHome::IsolatedHome()
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary home");
    const QByteArray root = QFile::encodeName(m_dir.path());
    for (const char* sub : {"/.config", "/.local/share", "/.cache", "/tmp", "/run"})
        QDir().mkpath(QString::fromLocal8Bit(root + sub));
    ::setenv("HOME", root.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    ::setenv("TMPDIR", (root + "/tmp").constData(), 1);
    ::chmod((root + "/run").constData(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (root + "/run").constData(), 1);
    // The built-in server and web addresses name hosts on the internet. Here
    // they name a port on this machine where nothing listens, so no test and
    // no program a test starts looks a name up or leaves the machine; a test
    // that needs a server points the setting at its own.
    for (const char* setting :
         {"TONEBENCH_UPDATE_INFO_URL", "TONEBENCH_RELEASE_PACKAGE_URL", "TONEBENCH_TEST_PACKAGE_URL",
          "TONEBENCH_FIRMWARE_SERVER_URL", "TONEBENCH_UPDATE_SERVER_URL", "TONEBENCH_COMMUNITY_URL",
          "TONEBENCH_GUIDE_EN_URL", "TONEBENCH_GUIDE_ZH_URL", "TONEBENCH_SUPPORT_URL"})
        ::setenv(setting, "http://127.0.0.1:9", 1);
}

} // namespace tbtest
