/*
 * Reads and updates the records kept about plug-in crashes: a JSON marker in the configuration
 * folder, and a text file and logs in its vst subfolder. The object holds just the folder path,
 * and each call goes to the files again. Methods that change the marker read the whole object, set
 * members and write it all back, so members they do not know survive.
 */
#include "PlugbayCrashFiles.h"

#include "ConfigFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString CurrentVst = QStringLiteral("currentVst");
const QString CurrentStage = QStringLiteral("currentStage");

// Fails when the file cannot be opened or does not hold a JSON object, and then leaves *object as
// it was; ensureMarkerMembers() builds on that.
bool readObject(const QString& path, QJsonObject* object)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return false;
    *object = doc.object();
    return true;
}

bool writeObject(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

} // namespace

PlugbayCrashFiles::PlugbayCrashFiles(const QString& configFolder)
    : m_configFolder(configFolder)
{
}

QString PlugbayCrashFiles::defaultConfigFolder()
{
    return ConfigFolder::root();
}

QString PlugbayCrashFiles::markerPath() const
{
    return m_configFolder + QStringLiteral("/CrashVst.json");
}

QString PlugbayCrashFiles::crashFolder() const
{
    return m_configFolder + QStringLiteral("/vst");
}

QString PlugbayCrashFiles::lastCrashPluginPath() const
{
    return crashFolder() + QStringLiteral("/last_crash_plugin.txt");
}

QString PlugbayCrashFiles::readNewestCrashLog(qint64 notBeforeMs) const
{
    const QFileInfoList logs = QDir(crashFolder())
                                   .entryInfoList({QStringLiteral("crash_*.log")}, QDir::Files, QDir::Time);
    // The first entry settles the result, as each path through the body leaves the loop: an
    // unreadable newest log gives an empty string, not an older log.
    for (const QFileInfo& info : logs) {
        // A log changed exactly at notBeforeMs still counts.
        if (info.lastModified().toMSecsSinceEpoch() < notBeforeMs)
            break; // sorted newest first: the rest are older still
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }
    return QString();
}

QString PlugbayCrashFiles::takeLastCrashPlugin() const
{
    QFile file(lastCrashPluginPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    file.close();
    // Removed once read, so that a later call does not report the same plug-in again.
    file.remove();
    return text;
}

QString PlugbayCrashFiles::readMarkerVst() const
{
    QJsonObject marker;
    if (!readObject(markerPath(), &marker))
        return QString();
    // A missing member, or one that is not a string, converts to an empty string, the same result
    // as for an unreadable marker.
    return marker.value(CurrentVst).toString().trimmed();
}

void PlugbayCrashFiles::clearMarkerVst() const
{
    QJsonObject marker;
    // No marker is created here; that is left to ensureMarkerMembers().
    if (!readObject(markerPath(), &marker))
        return;
    marker.insert(CurrentVst, QString(""));
    writeObject(markerPath(), marker);
}

void PlugbayCrashFiles::ensureMarkerMembers() const
{
    QJsonObject marker;
    // The result can be ignored: after a failed read marker is still empty, and both members are
    // added below.
    readObject(markerPath(), &marker);
    // Opening a QFile for writing does not create missing folders, so the path has to exist first.
    // mkpath() also succeeds when it already does.
    if (!QDir().mkpath(QFileInfo(markerPath()).absolutePath()))
        return;
    // Added just when missing, so a value already recorded stays readable for readMarkerVst() and
    // readAndClearMarker().
    if (!marker.contains(CurrentVst))
        marker.insert(CurrentVst, QString(""));
    if (!marker.contains(CurrentStage))
        marker.insert(CurrentStage, QString(""));
    writeObject(markerPath(), marker);
}

QString PlugbayCrashFiles::readAndClearMarker() const
{
    QJsonObject marker;
    if (!readObject(markerPath(), &marker))
        return QString();
    // Taken before the member is overwritten on the next line; the other way round the recorded
    // value would be lost.
    const QString key = marker.value(CurrentVst).toString().trimmed();
    marker.insert(CurrentVst, QString(""));
    if (!marker.contains(CurrentStage))
        marker.insert(CurrentStage, QString(""));
    writeObject(markerPath(), marker);
    return key;
}
