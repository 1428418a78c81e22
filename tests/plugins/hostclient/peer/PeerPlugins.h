#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>

#include <functional>

// Loads the plug-ins of an active list through the host library, the way a
// real host does: the crash marker and last_crash_plugin.txt name the plug-in
// while it is being loaded and first run, so a plug-in that kills the process
// is found afterwards; a fatal signal leaves a crash log.
class PeerPlugins
{
public:
    struct Result {
        QString key;
        bool loaded = false;
    };

    explicit PeerPlugins(const QString& configFolder);
    ~PeerPlugins();

    // Whether this build can load plug-ins at all.
    static bool available();

    // Loads the keys not loaded yet, in chain order; unloads the keys no
    // longer listed. Each outcome is passed on at once.
    void apply(const QHash<QString, int>& list, const std::function<void(const Result&)>& done);

    // Runs one silent block through each plug-in loaded since the last call,
    // as a host does once its chain is up and audio flows.
    void processOneBlock();

    // Installs the fatal-signal handler that writes "crash_<ms>.log".
    static void installCrashHandler(const QString& crashFolder);

private:
    void markInProgress(const QString& key, const char* stage);
    void clearInProgress();

    QString m_configFolder;
    QHash<QString, qint64> m_handles;
    QStringList m_unprocessed;
};
