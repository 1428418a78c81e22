/*
 * Keeps the plug-in folders with their check marks as a Qt list model and turns scan requests into
 * sessions of the pool. A start request copies the checked paths and hands them over, so later
 * edits of the rows do not reach the running session. Scan state and progress change when the
 * pool's signals come back, not when the request is made. Every change to the rows is bracketed by
 * the matching begin and end calls, with countChanged after the end, so listeners see the finished
 * list.
 */
#include "ScanPathListModel.h"

#include "ConfigManager.h"
#include "DirectoryScanPool.h"
#include "SystemFolders.h"
#include "VstManage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

const QString kDialogStartFallback = QStringLiteral("C:/Program Files/Common Files/VST3");

bool isFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

// Returns an empty string when the user cancels. Links are not resolved, so a linked folder is
// listed under the path the user picked.
QString defaultFolderChooser(const QString& startFolder, const QString& title)
{
    return QFileDialog::getExistingDirectory(nullptr, title, startFolder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

} // namespace

ScanPathListModel::ScanPathListModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_pool(new DirectoryScanPool(this))
    , m_chooseFolder(defaultFolderChooser)
{
    // The skipped list belongs to one session, so it is emptied before the state turns on and
    // listeners do not see the last session's entries under the new scan.
    connect(m_pool, &DirectoryScanPool::sessionStarted, this, [this] {
        if (!m_skippedPlugins.isEmpty()) {
            m_skippedPlugins.clear();
            emit skippedPluginsChanged();
        }
        setScanStateInternal(true);
        // Needed when a session replaces a running one: the state is already true then,
        // setScanStateInternal returns early, and the old progress would stay.
        setScanProgressInternal(0.0f);
    });
    connect(m_pool, &DirectoryScanPool::pluginSkipped, this, [this](const QString& filePath) {
        m_skippedPlugins << filePath;
        emit skippedPluginsChanged();
    });
    connect(m_pool, &DirectoryScanPool::progressChanged, this, &ScanPathListModel::setScanProgressInternal);
    connect(m_pool, &DirectoryScanPool::pluginFound, this, &ScanPathListModel::scanPluginFound);
    connect(m_pool, &DirectoryScanPool::resultDataRead, this, &ScanPathListModel::notifyHostsScanListUpdated);
    connect(m_pool, &DirectoryScanPool::sessionFinished, this, &ScanPathListModel::finishDirectoryScanSession);
}

ScanPathListModel::~ScanPathListModel()
{
    // Before anything of the model goes: the pool kills its workers and
    // deletes their result files.
    delete m_pool;
    m_pool = nullptr;
}

int ScanPathListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_paths.size());
}

// An invalid index or an unknown role gives an invalid QVariant, which Qt views take as "no data".
QVariant ScanPathListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_paths.size())
        return QVariant();
    const ScanPathInfo& info = m_paths.at(index.row());
    switch (role) {
    case DirNameRole:
        return info.dirName;
    case ScanPathRole:
        return info.scanPath;
    case IsCheckRole:
        return info.isCheck;
    default:
        return QVariant();
    }
}

// Only the check mark can be edited. Setting the value it already has returns false and emits
// nothing, so false does not always mean a bad row.
bool ScanPathListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != IsCheckRole || !index.isValid() || index.row() < 0 || index.row() >= m_paths.size())
        return false;
    const bool checked = value.toBool();
    ScanPathInfo& info = m_paths[index.row()];
    if (info.isCheck == checked)
        return false;
    info.isCheck = checked;
    emit dataChanged(index, index, {IsCheckRole});
    return true;
}

QHash<int, QByteArray> ScanPathListModel::roleNames() const
{
    return {{DirNameRole, "dirName"}, {ScanPathRole, "scanPath"}, {IsCheckRole, "isCheck"}};
}

// Looks for the format name anywhere in the path, ignoring case, and tries VST3 first:
// "D:/VST2/vst3" becomes "VST3". Other paths take their last folder name.
QString ScanPathListModel::deriveDirName(const QString& path)
{
    const QString lower = path.toLower();
    if (lower.contains(QLatin1String("vst3")))
        return QStringLiteral("VST3");
    if (lower.contains(QLatin1String("vst2")))
        return QStringLiteral("VST2");
    // Cleaned first: "…/Plugins/" is named "Plugins", not "".
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const QString name = QFileInfo(clean).fileName();
    // A drive root has no last name, so "C:/" is shown as "C:/".
    return name.isEmpty() ? clean : name;
}

// Compares whole paths without case and returns the first match or -1. Only separators are
// adjusted here, so a caller must clean the path first for "/x/" to match "/x".
int ScanPathListModel::findPathIndex(const QString& path) const
{
    const QString wanted = QDir::fromNativeSeparators(path);
    for (int row = 0; row < m_paths.size(); ++row) {
        if (m_paths.at(row).scanPath.compare(wanted, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

// Replaces the whole list. Folders that do not exist are left out, and those added start checked.
void ScanPathListModel::initDefaultPaths()
{
    beginResetModel();
    m_paths.clear();
    // The user's folder under the home folder, the system's under the
    // machine's root folder.
    for (const QString& candidate : {SystemFolders::userPluginFolder(), SystemFolders::pluginFolder()}) {
        if (!isFolder(candidate))
            continue;
        const QString path = QDir::fromNativeSeparators(QFileInfo(candidate).absoluteFilePath());
        m_paths.append({deriveDirName(path), path, true});
    }
    endResetModel();
    emit countChanged();
}

// Adds a checked row at the end. Blank input, a path that is not an existing folder and a folder
// already listed leave the model untouched.
void ScanPathListModel::addPath(const QString& path)
{
    const QString trimmed = QDir::fromNativeSeparators(path.trimmed());
    if (trimmed.isEmpty() || !isFolder(trimmed))
        return;
    // One spelling per folder, so "/x/" and "/x" are one folder.
    const QString absolute = QDir::cleanPath(QFileInfo(trimmed).absoluteFilePath());
    if (findPathIndex(absolute) >= 0)
        return;
    const int row = int(m_paths.size());
    beginInsertRows(QModelIndex(), row, row);
    m_paths.append({deriveDirName(absolute), absolute, true});
    endInsertRows();
    emit countChanged();
}

void ScanPathListModel::removeAt(int row)
{
    if (row < 0 || row >= m_paths.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_paths.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

bool ScanPathListModel::setPathChecked(int row, bool checked)
{
    // index() gives an invalid index for a row out of range, which setData turns down, so no range
    // check is needed here.
    return setData(index(row, 0), checked, IsCheckRole);
}

QStringList ScanPathListModel::checkedPaths() const
{
    QStringList paths;
    for (const ScanPathInfo& info : m_paths) {
        if (info.isCheck && !info.scanPath.isEmpty())
            paths << info.scanPath;
    }
    return paths;
}

void ScanPathListModel::openFolderDialog()
{
    ConfigManager* config = ConfigManager::instance();
    QString start = config->getLastVstDirectory();
    if (start.isEmpty() || !QFileInfo::exists(start))
        start = kDialogStartFallback;
    const QString title = QCoreApplication::translate("ScanPathListModel", "选择 VST 搜索目录");
    // Without a chooser the result is empty, which counts as a cancelled dialog: neither the list
    // nor the remembered folder changes.
    const QString chosen = m_chooseFolder ? m_chooseFolder(start, title) : QString();
    if (chosen.isEmpty())
        return;
    addPath(chosen);
    // Remembered even when addPath added nothing because the folder was already listed.
    config->setLastVstDirectory(chosen);
}

// The keys are the ones importPaths reads, so an exported list can be imported again. A row out of
// range gives an empty map.
QVariantMap ScanPathListModel::get(int index) const
{
    if (index < 0 || index >= m_paths.size())
        return {};
    const ScanPathInfo& info = m_paths.at(index);
    return {{QStringLiteral("dirName"), info.dirName},
            {QStringLiteral("scanPath"), info.scanPath},
            {QStringLiteral("isCheck"), info.isCheck}};
}

QVariantList ScanPathListModel::exportPaths() const
{
    QVariantList list;
    for (int row = 0; row < m_paths.size(); ++row)
        list << get(row);
    return list;
}

// Replaces the list with saved entries. A missing check mark means unchecked, a missing name is
// derived from the path, and an entry without a path is dropped. Folders are not tested for
// existence, so one on a drive that is absent now keeps its row and check mark.
void ScanPathListModel::importPaths(const QVariantList& paths)
{
    beginResetModel();
    m_paths.clear();
    for (const QVariant& element : paths) {
        const QVariantMap map = element.toMap();
        const QString path = QDir::fromNativeSeparators(map.value(QStringLiteral("scanPath")).toString().trimmed());
        if (path.isEmpty())
            continue;
        QString name = map.value(QStringLiteral("dirName")).toString();
        if (name.isEmpty())
            name = deriveDirName(path);
        m_paths.append({name, path, map.value(QStringLiteral("isCheck"), false).toBool()});
    }
    // The user's own folder is added last and checked when the saved list lacks it, so a list
    // saved without it gets it back while the folder exists.
    const QString user = QDir::fromNativeSeparators(SystemFolders::userPluginFolder());
    if (isFolder(user) && findPathIndex(user) < 0)
        m_paths.append({deriveDirName(user), user, true});
    endResetModel();
    emit countChanged();
}

QString ScanPathListModel::directoryScanWorkerPath() const
{
    return m_pool->workerPath();
}

// Only a request: the visible state stays as it is until the pool reports a start or an end. After
// a stop it therefore remains true until the last worker has ended.
void ScanPathListModel::setScanState(const bool& state)
{
    if (!state) {
        stopDirectoryScan();
        return;
    }
    const QStringList folders = checkedPaths();
    if (folders.isEmpty()) {
        qWarning() << "[ScanPathListModel] no checked scan paths";
        return;
    }
    startDirectoryScan(folders);
}

void ScanPathListModel::startDirectoryScan(const QStringList& folders)
{
    m_pool->start(folders);
}

void ScanPathListModel::stopDirectoryScan()
{
    m_pool->stop();
}

void ScanPathListModel::setScanStateInternal(bool state)
{
    if (m_scanState == state)
        return;
    m_scanState = state;
    if (state) {
        emit scanStateChanged();
        return;
    }
    // Progress is reset before either signal goes out, so a listener to scanStateChanged already
    // reads 0 once scanning is off.
    m_scanProgress = 0.0f;
    emit scanStateChanged();
    emit scanProgressChanged();
}

void ScanPathListModel::setScanProgressInternal(float progress)
{
    // Written so that NaN fails the comparison and becomes 0, as negative values do; values above
    // 1 become 1.
    const float value = progress > 0.0f ? std::min(progress, 1.0f) : 0.0f;
    // Smaller steps are not worth a repaint.
    if (std::abs(value - m_scanProgress) < 0.001f)
        return;
    m_scanProgress = value;
    emit scanProgressChanged();
}

// The order matters: progress goes to 1 while the state is still on, turning the state off resets
// it to 0, and scanFinished comes last, when a listener finds the model idle. A stopped session
// ends the same way.
void ScanPathListModel::finishDirectoryScanSession()
{
    setScanProgressInternal(1.0f);
    setScanStateInternal(false);
    emit scanFinished();
}

void ScanPathListModel::notifyHostsScanListUpdated()
{
    QCoreApplication* app = QCoreApplication::instance();
    // The manager is searched for in the application's object tree on each call, so no pointer to
    // it is kept. Without an application or a manager nothing happens.
    if (auto* manager = app ? app->findChild<VstManage*>() : nullptr)
        manager->reloadAllHostsScanList();
}
