#pragma once

#include "ScanPathInfo.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class DirectoryScanPool;

// The plug-in folders of the plug-in manager window, which the user edits and
// scans. QML creates it (the type ScanPathListModel of "Kelvo.Models"); the
// scans run on a pool of Plugsift processes (DirectoryScanPool), whose
// plug-ins leave as scanPluginFound and whose end is scanFinished.
//
// Main thread only: QML calls, and every signal is emitted there.
class ScanPathListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool scanState READ scanState WRITE setScanState NOTIFY scanStateChanged)
    Q_PROPERTY(float scanProgress READ scanProgress NOTIFY scanProgressChanged)
    // The plug-in files the running (or last) scan left out because they
    // crashed or hung a scan worker; emptied when a scan starts.
    Q_PROPERTY(QStringList skippedPlugins READ skippedPlugins NOTIFY skippedPluginsChanged)

public:
    enum ScanPathRoles {
        DirNameRole = Qt::UserRole + 1,
        ScanPathRole,
        IsCheckRole
    };
    Q_ENUM(ScanPathRoles)

    // Shows a folder chooser at the start folder with the title; returns the
    // chosen folder or an empty string.
    using FolderChooser = std::function<QString(const QString& startFolder, const QString& title)>;

    explicit ScanPathListModel(QObject* parent = nullptr);
    // Kills the workers still running and deletes their result files.
    ~ScanPathListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_paths.size()); }
    bool scanState() const { return m_scanState; }
    // True starts a scan of the checked folders, false stops the running one.
    // The value itself changes only when a scan really starts or ends.
    void setScanState(const bool& state);
    float scanProgress() const { return m_scanProgress; }
    QStringList skippedPlugins() const { return m_skippedPlugins; }

    // The default folders that exist, checked: the user's plug-in folder and
    // the system's (SystemFolders).
    Q_INVOKABLE void initDefaultPaths();
    Q_INVOKABLE void addPath(const QString& path);
    Q_INVOKABLE void removeAt(int row);
    Q_INVOKABLE bool setPathChecked(int row, bool checked);
    Q_INVOKABLE QStringList checkedPaths() const;
    Q_INVOKABLE void openFolderDialog();
    Q_INVOKABLE QVariantMap get(int index) const;
    Q_INVOKABLE QVariantList exportPaths() const;
    Q_INVOKABLE void importPaths(const QVariantList& paths);

    // "VST3" for a path holding vst3 in any case, else "VST2" for vst2, else
    // its last component.
    static QString deriveDirName(const QString& path);
    // The first row whose path equals this one ignoring case, or -1.
    int findPathIndex(const QString& path) const;

    // The folder dialog of openFolderDialog; tests put a stand-in here.
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    // The pool that runs the scans (its settings: worker program, limits).
    DirectoryScanPool* scanPool() const { return m_pool; }
    QString directoryScanWorkerPath() const;

signals:
    void countChanged();
    void scanStateChanged();
    void scanProgressChanged();
    void skippedPluginsChanged();
    void scanPluginFound(const QString& vstName, const QString& vstFilePath, const QString& fileName,
                         const QString& vendor, const QString& format, int bitsType);
    void scanFinished();

private:
    void startDirectoryScan(const QStringList& folders);
    void stopDirectoryScan();
    void setScanStateInternal(bool state);
    void setScanProgressInternal(float progress);
    void finishDirectoryScanSession();
    void notifyHostsScanListUpdated();

    QList<ScanPathInfo> m_paths;
    bool m_scanState = false;
    float m_scanProgress = 0.0f;
    QStringList m_skippedPlugins;
    DirectoryScanPool* m_pool = nullptr;
    FolderChooser m_chooseFolder;
};
