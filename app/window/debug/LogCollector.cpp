#include "LogCollector.h"

#include "ConfigFolder.h"
#include "DesktopOpener.h"
#include "FileChooser.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <utility>

namespace {

// Copies the folder's files and sub-folders, hidden ones too. Symbolic links
// are left out: one could lead out of the log folders, into files that do not
// belong in the zip, or round in a loop.
void copyFolder(const QString& source, const QString& target)
{
    QDir().mkpath(target);
    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        const QString to = target + QLatin1Char('/') + entry.fileName();
        if (entry.isDir())
            copyFolder(entry.filePath(), to);
        else if (entry.isFile())
            QFile::copy(entry.filePath(), to);
    }
}

} // namespace

LogCollector::LogCollector(Sources sources, FileChooser& chooser, DesktopOpener& opener)
    : m_sources(std::move(sources))
    , m_chooser(chooser)
    , m_opener(opener)
{
}

LogCollector::Sources LogCollector::programSources(const QString& archiver)
{
    Sources sources;
    sources.logFolder = ConfigFolder::root() + QStringLiteral("/Log");
    sources.audioSessionFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/logs/audiosession");
    sources.archiver = archiver;
    return sources;
}

LogCollector::Result LogCollector::collect()
{
    const QString chosen = m_chooser.chooseFolder(
        QStringLiteral("选择日志保存目录"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    if (chosen.isEmpty())
        return {false, QString()};

    const QString name =
        QStringLiteral("ToneBenchLogs_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    // The system's temporary folder is shared: the stage lives in a folder
    // only this user can enter, made under a fresh random name.
    QTemporaryDir privateParent(QDir::tempPath() + QStringLiteral("/ToneBenchLogs_XXXXXX"));
    const QString stage = privateParent.isValid() ? privateParent.path() + QLatin1Char('/') + name
                                                  : QDir::tempPath() + QLatin1Char('/') + name;
    if (!privateParent.isValid() || !QDir().mkdir(stage)) {
        qWarning() << "collectLogs: failed to create stage dir" << stage;
        return {false, stage};
    }

    for (const auto& [source, targetName] : {std::pair{m_sources.logFolder, QStringLiteral("Log")},
                                             std::pair{m_sources.audioSessionFolder, QStringLiteral("audiosession")}}) {
        // A source that is itself a link is left out like the links inside:
        // only the real folder is archived.
        const QFileInfo info(source);
        if (!source.isEmpty() && !info.isSymLink() && info.isDir())
            copyFolder(source, stage + QLatin1Char('/') + targetName);
    }

    const QString zip = chosen + QLatin1Char('/') + name + QStringLiteral(".zip");
    QFile::remove(zip);
    QProcess archiver;
    archiver.setProgram(m_sources.archiver);
    archiver.setArguments({QStringLiteral("-c"), QStringLiteral("-k"), QStringLiteral("--sequesterRsrc"),
                           QStringLiteral("--keepParent"), stage, zip});
    archiver.setProcessChannelMode(QProcess::ForwardedChannels);
    archiver.start();
    int ret = -1;
    if (archiver.waitForStarted()) {
        if (archiver.waitForFinished(m_sources.archiverLimitMs)) {
            if (archiver.exitStatus() == QProcess::NormalExit)
                ret = archiver.exitCode();
        } else {
            // A hung archiver must not hold the program for ever.
            archiver.kill();
            archiver.waitForFinished();
            QFile::remove(zip);
        }
    }
    const bool zipOk = ret == 0 && QFileInfo::exists(zip);

    QDir(stage).removeRecursively();
    privateParent.remove();
    m_opener.openFolder(chosen);
    const QString path = zipOk ? zip : chosen;
    qDebug() << "collectLogs finished, zipOk=" << zipOk << "ret=" << ret << "path=" << path;
    return {zipOk, path};
}
