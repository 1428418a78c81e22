/*
 * Holds the whole catalogue in m_entries and shows it through m_visibleRows, a filtered and sorted
 * list of indexes into it. Loads replace both inside a model reset, while filter changes, check
 * marks and scan batches edit only the index list, with row signals. A sort request is recorded at
 * once and carried out later by a timer. Keys made of path and name keep duplicates out, and
 * m_favoriteKeys carries check marks over to reloaded entries. Sorting m_entries makes the stored
 * indexes stale, so it must happen inside a reset that also rebuilds m_visibleRows.
 */
#include "VstCatalogListModel.h"

#include "CatalogOrder.h"
#include "VisibleRowsDiff.h"
#include "VstProtocol.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString normalisedPath(const QString& path)
{
    // Import, scan results and unchecking all clean the path here before they build a key, so
    // surrounding spaces cannot make two keys for one plug-in.
    return QDir::fromNativeSeparators(path.trimmed());
}

// A VST3 bundle that declares itself an instrument has no place in an insert chain.
bool isInstrumentBundle(const VstInfo& info)
{
    if (info.format != QLatin1String("VST3"))
        return false;
    QFile plist(info.vstFilePath + QStringLiteral("/Contents/Info.plist"));
    // A plug-in without a readable Info.plist stays in the catalogue: only a positive match
    // excludes it.
    if (!plist.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(plist.readAll());
    return text.contains(QLatin1String("<key>type</key>")) && text.contains(QLatin1String("<string>aumu</string>"));
}

VstInfo demoRecord(const char* name, const char* vendor, const char* file, int bits)
{
    VstInfo info;
    info.vstName = QString::fromUtf8(name);
    info.vendor = QString::fromUtf8(vendor);
    info.fileName = QString::fromUtf8(file);
    info.vstFilePath = QStringLiteral("C:/Program Files/Common Files/VST3/") + info.fileName;
    info.format = QStringLiteral("VST3");
    info.bitsType = bits;
    return info;
}

} // namespace

QString vstCatalogDedupKey(const QString& path, const QString& name)
{
    return VstProtocol::plugbayPluginKey(path, name);
}

VstCatalogListModel::VstCatalogListModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // setSort restarts this timer at every change, so several quick changes end in one reorder,
    // using the last role and direction.
    m_sortTimer.setSingleShot(true);
    m_sortTimer.setInterval(SortDelayMs);
    connect(&m_sortTimer, &QTimer::timeout, this, &VstCatalogListModel::applyDeferredSort);
    m_scanFlushTimer.setSingleShot(true);
    m_scanFlushTimer.setInterval(ScanFlushDelayMs);
    connect(&m_scanFlushTimer, &QTimer::timeout, this, &VstCatalogListModel::flushPendingScanEntries);
}

VstCatalogListModel::~VstCatalogListModel() = default;

int VstCatalogListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: Qt expects a row to report no children, so only the invalid root index has
    // rows.
    return parent.isValid() ? 0 : int(m_visibleRows.size());
}

QVariant VstCatalogListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_visibleRows.size())
        return QVariant();
    // A view row is resolved in two steps: with m_visibleRows at [4, 0], row 0 shows entry 4 and
    // row 1 shows entry 0.
    const CatalogEntry& entry = m_entries.at(m_visibleRows.at(index.row()));
    switch (role) {
    case IsFavoriteRole:
        return entry.isFavorite;
    case VstNameRole:
        return entry.info.vstName;
    case VstFilePathRole:
        return entry.info.vstFilePath;
    case FileNameRole:
        return entry.info.fileName;
    case VendorRole:
        return entry.info.vendor;
    case BitsTypeRole:
        return entry.info.bitsType;
    case BitsTypeTextRole:
        return bitsTypeText(entry.info.bitsType);
    case FormatRole:
        return entry.info.format;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> VstCatalogListModel::roleNames() const
{
    return {{IsFavoriteRole, "isFavorite"}, {VstNameRole, "vstName"},   {VstFilePathRole, "vstFilePath"},
            {FileNameRole, "fileName"},     {VendorRole, "vendor"},     {BitsTypeRole, "bitsType"},
            {BitsTypeTextRole, "bitsTypeText"}, {FormatRole, "format"}};
}

QString VstCatalogListModel::bitsTypeText(int bitsType)
{
    switch (bitsType) {
    case 1:
        return QStringLiteral("32");
    case 2:
        return QStringLiteral("64");
    case 3:
        return QStringLiteral("32+64");
    default:
        return QString();
    }
}

QVariantMap VstCatalogListModel::pluginMap(const CatalogEntry& entry)
{
    // These are the keys importPlugins reads, so an exported list can be loaded again with its
    // check marks. Renaming one here needs the same change there.
    return {{QStringLiteral("isFavorite"), entry.isFavorite},
            {QStringLiteral("vstName"), entry.info.vstName},
            {QStringLiteral("vstFilePath"), entry.info.vstFilePath},
            {QStringLiteral("fileName"), entry.info.fileName},
            {QStringLiteral("vendor"), entry.info.vendor},
            {QStringLiteral("format"), entry.info.format},
            {QStringLiteral("bitsType"), entry.info.bitsType}};
}

QString VstCatalogListModel::keyOf(const VstInfo& info)
{
    return vstCatalogDedupKey(info.vstFilePath, info.vstName);
}

bool VstCatalogListModel::matchesFilter(const CatalogEntry& entry) const
{
    if (m_filterText.isEmpty())
        return true;
    const VstInfo& i = entry.info;
    for (const QString* field : {&i.vstName, &i.vstFilePath, &i.fileName, &i.vendor, &i.format}) {
        if (field->contains(m_filterText, Qt::CaseInsensitive))
            return true;
    }
    // The displayed bits text is searched, not the number: "64" finds bits types 2 and 3, since
    // type 3 reads "32+64".
    return bitsTypeText(i.bitsType).contains(m_filterText, Qt::CaseInsensitive);
}

QList<int> VstCatalogListModel::matchingRows() const
{
    // The indexes come out in entry order. That is the shown order only just after sortEntries, so
    // setFilterText sorts the result itself.
    QList<int> rows;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (matchesFilter(m_entries.at(i)))
            rows << i;
    }
    return rows;
}

// ------------------------------------------------------------------ order

void VstCatalogListModel::sortEntries()
{
    const CatalogOrder order;
    std::stable_sort(m_entries.begin(), m_entries.end(), [&](const CatalogEntry& a, const CatalogEntry& b) {
        return order.compareEntries(a, b, m_sortRole, m_sortAscending) < 0;
    });
}

void VstCatalogListModel::sortAllAndRefilter()
{
    // Callers must be inside beginResetModel and endResetModel, because every index held in
    // m_visibleRows changes its meaning here. Sorting first means the matching rows are already in
    // order when they are collected.
    sortEntries();
    m_visibleRows = matchingRows();
    // The shown order is the requested one now, so a later direction flip
    // reverses this order.
    m_appliedSortRole = m_sortRole;
    m_appliedSortAscending = m_sortAscending;
}

void VstCatalogListModel::sortVisibleRowIndices(QList<int>& rows) const
{
    CatalogOrder().sortIndexes(rows, m_entries, m_sortRole, m_sortAscending);
}

void VstCatalogListModel::setSort(int role, bool ascending)
{
    // The favourites always come first: that column has one direction only.
    if (role == IsFavoriteRole) {
        // Asking for the favourites column descending therefore gives the name column ascending.
        if (!ascending)
            role = VstNameRole;
        ascending = true;
    }
    if (role == m_sortRole && ascending == m_sortAscending)
        return;
    // Only the request changes here. The rows keep their old order, still described by
    // m_appliedSortRole and m_appliedSortAscending, until the timer fires. With no visible rows
    // the timer is not started, and the next load sorts by the new request anyway.
    m_sortRole = role;
    m_sortAscending = ascending;
    emit sortChanged();
    if (!m_visibleRows.isEmpty())
        m_sortTimer.start();
}

void VstCatalogListModel::toggleSort(int role)
{
    // The favourites column has no second direction to flip to, so choosing it again leaves it for
    // the name column.
    if (role == IsFavoriteRole) {
        if (m_sortRole == IsFavoriteRole)
            setSort(VstNameRole, true);
        else
            setSort(IsFavoriteRole, true);
        return;
    }
    // A new column starts ascending and the same column flips: choosing the vendor twice gives
    // ascending, then descending. The flip works on the requested order, even if the timer has not
    // applied it yet.
    setSort(role, role == m_sortRole ? !m_sortAscending : true);
}

void VstCatalogListModel::applyDeferredSort()
{
    if (m_visibleRows.isEmpty())
        return;
    // This signal has to come before the persistent indexes are read and the rows move, so that
    // views can save their state against the old layout.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<int> oldRows = m_visibleRows;
    // When only the direction differs from the shown order, reversing gives the result without any
    // text comparison. This holds only while the applied role and direction truly describe
    // m_visibleRows, so whatever reorders the rows must keep them up to date.
    if (m_sortRole == m_appliedSortRole && m_sortAscending != m_appliedSortAscending && m_visibleRows.size() >= 2)
        std::reverse(m_visibleRows.begin(), m_visibleRows.end());
    else
        sortVisibleRowIndices(m_visibleRows);
    // Persistent indexes (a view's current row) follow their entries.
    if (!before.isEmpty()) {
        // If the rows go from [4, 0, 2] to [2, 0, 4], an index on row 0 belongs to entry 4 and is
        // moved to row 2.
        QHash<int, int> newRowOf;
        for (int r = 0; r < m_visibleRows.size(); ++r)
            newRowOf.insert(m_visibleRows.at(r), r);
        QModelIndexList after;
        for (const QModelIndex& index : before)
            after << this->index(newRowOf.value(oldRows.value(index.row()), index.row()), 0);
        changePersistentIndexList(before, after);
    }
    m_appliedSortRole = m_sortRole;
    m_appliedSortAscending = m_sortAscending;
    emit layoutChanged();
}

// ------------------------------------------------------------------ visible rows

void VstCatalogListModel::applyVisibleRowsUpdate(const QList<int>& target)
{
    if (m_visibleRows == target)
        return;
    const qsizetype before = m_visibleRows.size();
    // Each edit's position is valid only at its own step, so the signals and the change to
    // m_visibleRows must go in step, edit by edit. The last row is inclusive: position 2 with
    // count 3 announces rows 2 to 4. A row that moves is removed and inserted, so persistent
    // indexes on it do not survive, unlike in applyDeferredSort.
    for (const VisibleRowsDiff::Edit& edit : VisibleRowsDiff::plan(m_visibleRows, target)) {
        if (edit.kind == VisibleRowsDiff::Edit::Kind::Remove) {
            beginRemoveRows(QModelIndex(), edit.position, edit.position + edit.count - 1);
            VisibleRowsDiff::apply(m_visibleRows, edit);
            endRemoveRows();
        } else {
            beginInsertRows(QModelIndex(), edit.position, edit.position + edit.count - 1);
            VisibleRowsDiff::apply(m_visibleRows, edit);
            endInsertRows();
        }
    }
    // A pure reorder goes through the same edits but ends at the same size, and then the count is
    // not announced.
    if (m_visibleRows.size() != before)
        emit countChanged();
}

void VstCatalogListModel::setFilterText(const QString& text)
{
    // Spaces around the text do not count, so typing a trailing space neither refilters nor emits
    // a signal.
    const QString trimmed = text.trimmed();
    if (trimmed == m_filterText)
        return;
    m_filterText = trimmed;
    emit filterTextChanged();
    // The rows below are sorted by the requested order, which already does the work of a waiting
    // sort.
    m_sortTimer.stop();
    QList<int> rows = matchingRows();
    sortVisibleRowIndices(rows);
    applyVisibleRowsUpdate(rows);
    // The rows are in the requested order now; a later direction flip must
    // reverse this order, not the one shown before.
    m_appliedSortRole = m_sortRole;
    m_appliedSortAscending = m_sortAscending;
}

void VstCatalogListModel::reorderVisibleRowAfterFavoriteToggle()
{
    if (m_visibleRows.size() < 2)
        return;
    QList<int> rows = m_visibleRows;
    sortVisibleRowIndices(rows);
    applyVisibleRowsUpdate(rows);
}

void VstCatalogListModel::insertVisibleSourceRow(int index)
{
    // An entry hidden by the filter gets no row. It stays in m_entries and appears once the filter
    // lets it through.
    if (index < 0 || index >= m_entries.size() || !matchesFilter(m_entries.at(index)))
        return;
    const CatalogOrder order;
    const CatalogEntry& entry = m_entries.at(index);
    int row = int(m_visibleRows.size());
    for (int r = 0; r < m_visibleRows.size(); ++r) {
        // Finds the first shown row that sorts after the new entry, so "Beta" goes to row 1
        // between "Alpha" and "Delta". An entry that ties with shown rows goes after them, and one
        // that sorts before none goes to the end. The caller announces the new count.
        if (order.compareEntries(entry, m_entries.at(m_visibleRows.at(r)), m_sortRole, m_sortAscending) < 0) {
            row = r;
            break;
        }
    }
    beginInsertRows(QModelIndex(), row, row);
    m_visibleRows.insert(row, index);
    endInsertRows();
}

// ------------------------------------------------------------------ loading

void VstCatalogListModel::initPluginList(const QList<VstInfo>& list)
{
    replaceCatalogue(list);
}

void VstCatalogListModel::updatePluginList(const QList<VstInfo>& list)
{
    replaceCatalogue(list);
}

void VstCatalogListModel::replaceCatalogue(const QList<VstInfo>& list)
{
    // The reload sorts by the requested order, so a waiting reorder has nothing left to do.
    m_sortTimer.stop();
    beginResetModel();
    // m_favoriteKeys is deliberately not cleared with the known keys: the new entries take their
    // check marks from it below.
    m_knownKeys.clear();
    QList<CatalogEntry> entries;
    for (const VstInfo& info : list) {
        // Records whose file is gone are left out of the catalogue, but their keys stay in
        // m_favoriteKeys.
        if (info.vstFilePath.isEmpty() || !QFileInfo::exists(info.vstFilePath))
            continue;
        if (isInstrumentBundle(info)) {
            qInfo() << "[VstCatalog] skip instrument:" << info.vstName << "(type=aumu)";
            continue;
        }
        const QString key = keyOf(info);
        // Of several records with the same key, the first one in the list is kept.
        if (m_knownKeys.contains(key))
            continue;
        m_knownKeys.insert(key);
        entries.append({info, m_favoriteKeys.contains(key)});
    }
    m_entries = entries;
    sortAllAndRefilter();
    endResetModel();
    emit countChanged();
    emit totalCountChanged();
}

void VstCatalogListModel::importPlugins(const QVariantList& plugins)
{
    // An import brings its own check marks, so the earlier ones must not leak into it.
    m_favoriteKeys.clear();
    QList<VstInfo> records;
    for (const QVariant& element : plugins) {
        const QVariantMap map = element.toMap();
        const QString path = normalisedPath(map.value(QStringLiteral("vstFilePath")).toString());
        if (path.isEmpty())
            continue;
        VstInfo info;
        info.vstName = map.value(QStringLiteral("vstName")).toString();
        info.vstFilePath = path;
        info.fileName = map.value(QStringLiteral("fileName")).toString();
        info.vendor = map.value(QStringLiteral("vendor")).toString();
        info.format = map.value(QStringLiteral("format")).toString();
        info.bitsType = map.value(QStringLiteral("bitsType"), 0).toInt();
        // The marks are gathered before replaceCatalogue, which reads them from m_favoriteKeys. A
        // checked plug-in whose file is missing now keeps its key, so a later scan that finds it
        // shows it checked.
        if (map.value(QStringLiteral("isFavorite"), false).toBool())
            m_favoriteKeys.insert(keyOf(info));
        records << info;
    }
    replaceCatalogue(records);
}

void VstCatalogListModel::addPlugin(const VstInfo& info)
{
    const QString key = keyOf(info);
    // Scan results still waiting for their flush count as known too, since their keys are
    // registered when they arrive.
    if (info.vstFilePath.isEmpty() || m_knownKeys.contains(key))
        return;
    m_knownKeys.insert(key);
    // The new entry is sorted into m_entries, which shifts the indexes of others, so a single row
    // insertion would not be enough.
    beginResetModel();
    m_entries.append({info, m_favoriteKeys.contains(key)});
    sortAllAndRefilter();
    endResetModel();
    emit countChanged();
    emit totalCountChanged();
}

void VstCatalogListModel::clearPluginList()
{
    m_sortTimer.stop();
    m_scanFlushTimer.stop();
    // Results still waiting are dropped along with their timer; otherwise a late flush would put
    // them into the cleared list. m_favoriteKeys stays, so plug-ins scanned again get their check
    // marks back.
    m_pendingScanEntries.clear();
    m_knownKeys.clear();
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    m_visibleRows.clear();
    endResetModel();
    emit countChanged();
    emit totalCountChanged();
}

void VstCatalogListModel::loadDemoPlugins()
{
    // Sample records of another platform: the existence check of a reload
    // drops them all here.
    initPluginList({
        demoRecord("Sample EQ", "Sample Audio", "Sample EQ.vst3", 3),
        demoRecord("Sample Compressor", "Sample Audio", "Sample Compressor.vst3", 2),
        demoRecord("Sample Reverb", "Sample Audio", "Sample Reverb.vst3", 2),
        demoRecord("Sample De-Esser", "Sample Audio", "Sample De-Esser.vst3", 2),
        demoRecord("Sample Gate", "Sample Audio", "Sample Gate.vst3", 2),
        demoRecord("Sample Limiter", "Sample Audio", "Sample Limiter.vst3", 3),
        demoRecord("Demo Room", "Demo Labs", "Demo Room.vst3", 2),
        demoRecord("Demo Delay", "Demo Labs", "Demo Delay.vst3", 2),
        demoRecord("Demo Plate", "Demo Labs", "Demo Plate.vst3", 3),
        demoRecord("Demo Multiband", "Demo Labs", "Demo Multiband.vst3", 2),
        demoRecord("Demo Dynamic EQ", "Demo Labs", "Demo Dynamic EQ.vst3", 3),
        demoRecord("Demo Bus Compressor", "Demo Labs", "Demo Bus Compressor.vst3", 3),
        demoRecord("Demo Analyzer", "Demo Labs", "Demo Analyzer.vst3", 3),
        demoRecord("Demo Loudness Meter", "Demo Labs", "Demo Loudness Meter.vst3", 2),
        demoRecord("Example EQ", "Example Works", "Example EQ.vst3", 1),
        demoRecord("Example Compressor", "Example Works", "Example Compressor.vst3", 1),
        demoRecord("Example Delay", "Example Works", "Example Delay.vst3", 1),
        demoRecord("Example Reverb", "Example Works", "Example Reverb.vst3", 1),
    });
}

// ------------------------------------------------------------------ scan results

void VstCatalogListModel::appendScannedPlugin(const QString& vstName, const QString& vstFilePath,
                                              const QString& fileName, const QString& vendor,
                                              const QString& format, int bitsType)
{
    const QString path = normalisedPath(vstFilePath);
    if (path.isEmpty())
        return;
    const QString key = vstCatalogDedupKey(path, vstName);
    if (m_knownKeys.contains(key))
        return;
    // The key is registered now and not at the flush, so a plug-in reported twice within one batch
    // is queued once.
    m_knownKeys.insert(key);
    CatalogEntry entry;
    entry.info.vstName = vstName;
    entry.info.vstFilePath = path;
    entry.info.fileName = fileName;
    entry.info.vendor = vendor;
    entry.info.format = format;
    entry.info.bitsType = bitsType;
    entry.isFavorite = m_favoriteKeys.contains(key);
    m_pendingScanEntries.append(entry);
    // One batch per 150 ms: later results join it without restarting the wait.
    if (!m_scanFlushTimer.isActive())
        m_scanFlushTimer.start();
}

void VstCatalogListModel::flushPendingScanEntries()
{
    if (m_pendingScanEntries.isEmpty())
        return;
    // Appending leaves the indexes in m_visibleRows valid. With 10 entries and 3 waiting, the new
    // ones get the indexes 10 to 12, and only these need filtering and placing.
    const int first = int(m_entries.size());
    m_entries.append(m_pendingScanEntries);
    m_pendingScanEntries.clear();
    QList<int> added;
    for (int i = first; i < m_entries.size(); ++i) {
        if (matchesFilter(m_entries.at(i)))
            added << i;
    }
    // When the filter hides the whole batch, only the total changes and the view has nothing to
    // update.
    if (added.isEmpty()) {
        emit totalCountChanged();
        return;
    }
    sortVisibleRowIndices(added);
    for (const int index : added)
        insertVisibleSourceRow(index);
    emit countChanged();
    emit totalCountChanged();
}

void VstCatalogListModel::finishScanSession()
{
    // The end of a scan does not wait for the timer: the last batch goes in at once.
    m_scanFlushTimer.stop();
    flushPendingScanEntries();
    if (m_entries.isEmpty())
        return;
    // The batches were appended in order of arrival, so m_entries itself is sorted only here,
    // along with fresh visible rows.
    beginResetModel();
    sortAllAndRefilter();
    endResetModel();
    emit countChanged();
    emit totalCountChanged();
}

// ------------------------------------------------------------------ check marks

bool VstCatalogListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The check mark is the only editable role.
    if (role != IsFavoriteRole || !index.isValid() || index.row() < 0 || index.row() >= m_visibleRows.size())
        return false;
    const bool favorite = value.toBool();
    const int entryIndex = m_visibleRows.at(index.row());
    CatalogEntry& entry = m_entries[entryIndex];
    // Setting the same value again stops here, so it emits no signal.
    if (entry.isFavorite == favorite)
        return false;
    entry.isFavorite = favorite;
    // The key set must change together with the entry, or the next reload would bring back the old
    // mark.
    if (favorite)
        m_favoriteKeys.insert(keyOf(entry.info));
    else
        m_favoriteKeys.remove(keyOf(entry.info));
    // The entry is addressed by its place in m_entries from here on, because markChanged may move
    // its row and leave the given index pointing at another plug-in.
    emit pluginCheckedChanged(pluginMap(m_entries.at(entryIndex)), favorite);
    markChanged(entryIndex);
    return true;
}

void VstCatalogListModel::markChanged(int entryIndex)
{
    // The move comes before the row is looked up, so dataChanged names the row where the entry
    // ends up.
    if (m_sortRole == IsFavoriteRole)
        reorderVisibleRowAfterFavoriteToggle();
    const int row = int(m_visibleRows.indexOf(entryIndex));
    // An entry unchecked through uncheckPlugin may be hidden by the filter and then has no row to
    // refresh.
    if (row < 0)
        return;
    const QModelIndex changed = this->index(row, 0);
    emit dataChanged(changed, changed, {IsFavoriteRole});
}

void VstCatalogListModel::setFavorite(int visibleRow, bool favorite)
{
    if (visibleRow < 0 || visibleRow >= m_visibleRows.size())
        return;
    setData(index(visibleRow, 0), favorite, IsFavoriteRole);
}

void VstCatalogListModel::uncheckPlugin(const QString& vstFilePath, const QString& vstName)
{
    const QString path = normalisedPath(vstFilePath);
    if (path.isEmpty())
        return;
    const QString key = vstCatalogDedupKey(path, vstName.trimmed());
    // All entries are searched, not just the visible ones, so a plug-in hidden by the filter is
    // unchecked as well. Unlike setData, this emits no pluginCheckedChanged; only the row is
    // refreshed.
    for (int i = 0; i < m_entries.size(); ++i) {
        if (keyOf(m_entries.at(i).info) != key)
            continue;
        CatalogEntry& entry = m_entries[i];
        if (!entry.isFavorite)
            return;
        entry.isFavorite = false;
        m_favoriteKeys.remove(key);
        markChanged(i);
        return;
    }
}

// ------------------------------------------------------------------ access and export

QVariantMap VstCatalogListModel::get(int index) const
{
    // The index is a visible row. Outside the list the map is empty, so callers can tell it from a
    // plug-in.
    if (index < 0 || index >= m_visibleRows.size())
        return {};
    const CatalogEntry& entry = m_entries.at(m_visibleRows.at(index));
    QVariantMap map = pluginMap(entry);
    map.insert(QStringLiteral("bitsTypeText"), bitsTypeText(entry.info.bitsType));
    return map;
}

int VstCatalogListModel::sourceRowForVisibleRow(int visibleRow) const
{
    // The result indexes m_entries and holds only until the next reset, which may sort the entries
    // anew; -1 means there is no such row.
    return visibleRow >= 0 && visibleRow < m_visibleRows.size() ? m_visibleRows.at(visibleRow) : -1;
}

QVariantList VstCatalogListModel::exportPlugins()
{
    // Waiting scan results are taken in first, so the export is complete; this is why the method
    // is not const. Entries hidden by the filter are exported too.
    m_scanFlushTimer.stop();
    flushPendingScanEntries();
    QVariantList list;
    for (const CatalogEntry& entry : std::as_const(m_entries))
        list << pluginMap(entry);
    return list;
}

QVariantList VstCatalogListModel::exportCheckedPlugins() const
{
    QVariantList list;
    // Goes by the check mark alone, whatever the filter shows. Scan results still waiting for
    // their flush are not in m_entries yet.
    for (const CatalogEntry& entry : m_entries) {
        if (entry.isFavorite)
            list << pluginMap(entry);
    }
    return list;
}
