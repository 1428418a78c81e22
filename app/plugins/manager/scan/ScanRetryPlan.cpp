#include "ScanRetryPlan.h"

namespace {

QString reportKey(const QString& folder, const QString& pluginKey)
{
    // Neither a folder (one per line to the worker) nor a key holds a line break.
    return folder + QLatin1Char('\n') + pluginKey;
}

} // namespace

ScanRetryPlan::ScanRetryPlan(const QStringList& folders)
    : m_folders(folders)
{
}

bool ScanRetryPlan::report(const QString& folder, const QString& pluginKey)
{
    const QString key = reportKey(folder, pluginKey);
    if (m_reportedBefore.contains(key))
        return false;
    m_reported.insert(key);
    return true;
}

bool ScanRetryPlan::blameLoadingFile()
{
    if (m_loading.isEmpty() || !m_blamed.isEmpty())
        return false;
    m_blamed = m_loading;
    return true;
}

ScanRetryPlan::End ScanRetryPlan::end(bool abnormal, bool sessionGoesOn) const
{
    // The file that took it down: the one it was stopped for, or the one it
    // was loading when it died. A worker that ended well while loading was
    // stopped on request.
    const QString culprit = !m_blamed.isEmpty() ? m_blamed : (abnormal ? m_loading : QString());
    End end;
    QStringList unfinished;
    for (const QString& folder : m_folders) {
        if (m_doneFolders.contains(folder))
            end.doneFolders << folder;
        else
            unfinished << folder;
    }
    if (!sessionGoesOn || culprit.isEmpty() || unfinished.isEmpty() || m_skippedFiles.contains(culprit)) {
        end.doneFolders += unfinished;
        return end;
    }
    ScanRetryPlan next(unfinished);
    next.m_skippedFiles = m_skippedFiles;
    next.m_skippedFiles << culprit;
    next.m_reportedBefore = m_reportedBefore;
    next.m_reportedBefore.unite(m_reported);
    end.skippedFile = culprit;
    end.retry = std::move(next);
    return end;
}
