#pragma once

#include <QString>
#include <QtGlobal>

// The files a plug-in host program leaves behind about what it was doing when
// it died: the crash marker "CrashVst.json" in the configuration folder, and
// in its "vst" folder "last_crash_plugin.txt" and the crash logs "crash_*.log".
class PlugbayCrashFiles
{
public:
    explicit PlugbayCrashFiles(const QString& configFolder);

    // The program's configuration folder under the home folder.
    static QString defaultConfigFolder();

    QString markerPath() const;
    QString crashFolder() const;
    QString lastCrashPluginPath() const;

    // Text of the newest "crash_*.log" modified at or after notBeforeMs (ms
    // since the epoch); empty when there is none or it cannot be read. Logs of
    // earlier hosts are history, not the description of this exit.
    QString readNewestCrashLog(qint64 notBeforeMs) const;

    // Trimmed content of last_crash_plugin.txt, which is deleted once read.
    QString takeLastCrashPlugin() const;

    // Trimmed "currentVst" of the marker; empty when unreadable.
    QString readMarkerVst() const;

    // Empties "currentVst", keeping every other member.
    void clearMarkerVst() const;

    // Adds "currentVst" and "currentStage" as empty strings when missing.
    void ensureMarkerMembers() const;

    // Takes the plug-in the marker names: returns its trimmed "currentVst"
    // and rewrites the marker with "currentVst" empty and "currentStage"
    // kept (added empty when missing), also when nothing was named. A
    // missing, unreadable or non-object marker gives "" and is left alone.
    QString readAndClearMarker() const;

private:
    QString m_configFolder;
};
