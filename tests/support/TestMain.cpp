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
}

} // namespace tbtest
