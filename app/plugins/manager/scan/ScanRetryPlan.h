#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What becomes of the folders of one scan worker when a plug-in file takes it
// down.
//
// A worker names each plug-in file before any of its code runs and again when
// it is done with it. When it dies inside a file (crashes, or exits with an
// error), or is stopped because a file hangs it, the folders it had not
// finished go to a fresh worker that leaves that file out, together with every
// file this worker was told to leave out; a plug-in it already reported from
// those folders is not reported again. Nothing is retried when the session is
// over, when every folder was finished, or when the file is one the worker was
// already leaving out (it cannot have taken it down: the scan is not retried
// for ever).
//
// Folders are in the pool's key form (trimmed, "/" separators), compared as
// they are given. Plain values; the pool keeps one per worker on its thread.
class ScanRetryPlan
{
public:
    // How a worker's end leaves its folders.
    struct End;

    ScanRetryPlan() = default;
    // A worker's plan of its own: nothing left out, nothing reported before.
    explicit ScanRetryPlan(const QStringList& folders);

    const QStringList& folders() const { return m_folders; }
    // The files the worker leaves out (its "--skip" arguments).
    const QStringList& skippedFiles() const { return m_skippedFiles; }

    // "probing": the worker is about to load the file; "probed": done with it.
    void fileLoading(const QString& file) { m_loading = file; }
    void fileLoaded() { m_loading.clear(); }
    const QString& loadingFile() const { return m_loading; }

    // "directoryDone".
    void folderDone(const QString& folder) { m_doneFolders.insert(folder); }

    // A plug-in the worker found in a folder: false when a worker this one
    // took over from reported it already; otherwise it counts as reported.
    bool report(const QString& folder, const QString& pluginKey);

    // The worker is being stopped because the file it is loading hangs it:
    // that file takes the blame however the worker then ends. False when it
    // loads none, or a file is blamed already.
    bool blameLoadingFile();
    const QString& blamedFile() const { return m_blamed; }

    // abnormal: it crashed or exited with an error. sessionGoesOn: the scan
    // was neither stopped nor replaced.
    End end(bool abnormal, bool sessionGoesOn) const;

private:
    QStringList m_folders;
    QStringList m_skippedFiles;
    QString m_loading;
    QString m_blamed;
    QSet<QString> m_doneFolders;
    QSet<QString> m_reported;       // folder and plug-in key of what it reported
    QSet<QString> m_reportedBefore; // the same of the workers it took over from
};

struct ScanRetryPlan::End
{
    QStringList doneFolders;            // count as scanned now
    QString skippedFile;                // the file left out from now on; empty without a retry
    std::optional<ScanRetryPlan> retry; // the fresh worker's plan
};
