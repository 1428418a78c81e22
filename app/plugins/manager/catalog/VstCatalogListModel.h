#pragma once

#include "CatalogEntry.h"
#include "VstInfo.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

// The plug-in catalogue behind the table of the plug-in manager window: every
// plug-in a scan reported or the saved catalogue lists, filtered by a search
// text, sorted by any column, each with a favourite check mark. Checking one
// is announced with pluginCheckedChanged (the window hands it to VstManage,
// which offers the plug-in for insertion); VstManage clears marks with
// uncheckPlugin. Entries are told apart by their plug-in key (path and name),
// so two plug-ins of one file are two entries with marks of their own.
//
// Scan results are gathered for 150 ms and inserted at their sorted places;
// filter changes and favourite re-sorts move rows instead of resetting the
// view; a sort request waits 60 ms so quick header clicks sort once.
//
// Main thread only (QML and VstManage); both timers run there.
class VstCatalogListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged)
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged)
    Q_PROPERTY(int sortRole READ sortRole NOTIFY sortChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY sortChanged)

public:
    using CatalogEntry = ::CatalogEntry;

    enum VstCatalogRoles {
        IsFavoriteRole = Qt::UserRole + 1,
        VstNameRole,
        VstFilePathRole,
        FileNameRole,
        VendorRole,
        BitsTypeRole,
        BitsTypeTextRole,
        FormatRole
    };
    Q_ENUM(VstCatalogRoles)

    static constexpr int SortDelayMs = 60;
    static constexpr int ScanFlushDelayMs = 150;

    explicit VstCatalogListModel(QObject* parent = nullptr);
    ~VstCatalogListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_visibleRows.size()); }
    int totalCount() const { return int(m_entries.size()); }
    QString filterText() const { return m_filterText; }
    void setFilterText(const QString& text);
    int sortRole() const { return m_sortRole; }
    bool sortAscending() const { return m_sortAscending; }

    Q_INVOKABLE void setSort(int role, bool ascending);
    Q_INVOKABLE void toggleSort(int role);
    Q_INVOKABLE QVariantMap get(int index) const;
    Q_INVOKABLE int sourceRowForVisibleRow(int visibleRow) const;
    Q_INVOKABLE void setFavorite(int visibleRow, bool favorite);
    Q_INVOKABLE void uncheckPlugin(const QString& vstFilePath, const QString& vstName);
    Q_INVOKABLE void clearPluginList();
    Q_INVOKABLE void loadDemoPlugins();
    Q_INVOKABLE QVariantList exportPlugins();
    Q_INVOKABLE void importPlugins(const QVariantList& plugins);
    Q_INVOKABLE QVariantList exportCheckedPlugins() const;
    Q_INVOKABLE void finishScanSession();
    Q_INVOKABLE void appendScannedPlugin(const QString& vstName, const QString& vstFilePath, const QString& fileName,
                                         const QString& vendor, const QString& format, int bitsType);

    // "32", "64", "32+64" for bits type 1, 2, 3; empty otherwise.
    static QString bitsTypeText(int bitsType);
    // The plug-in map of an entry (without "bitsTypeText").
    static QVariantMap pluginMap(const CatalogEntry& entry);

signals:
    void countChanged();
    void totalCountChanged();
    void filterTextChanged();
    void sortChanged();
    void pluginCheckedChanged(const QVariantMap& plugin, bool checked);

public slots:
    void initPluginList(const QList<VstInfo>& list);
    void updatePluginList(const QList<VstInfo>& list);
    void addPlugin(const VstInfo& info);

private slots:
    void applyDeferredSort();
    void flushPendingScanEntries();

private:
    static QString keyOf(const VstInfo& info);
    bool matchesFilter(const CatalogEntry& entry) const;
    QList<int> matchingRows() const;
    void replaceCatalogue(const QList<VstInfo>& list);
    void sortEntries();
    // Within a model reset: sorts every entry and rebuilds the visible rows.
    void sortAllAndRefilter();
    void sortVisibleRowIndices(QList<int>& rows) const;
    void applyVisibleRowsUpdate(const QList<int>& target);
    void reorderVisibleRowAfterFavoriteToggle();
    void insertVisibleSourceRow(int index);
    void markChanged(int entryIndex);

    QList<CatalogEntry> m_entries;
    QList<int> m_visibleRows;
    QSet<QString> m_knownKeys;
    QList<CatalogEntry> m_pendingScanEntries;
    QSet<QString> m_favoriteKeys;
    QString m_filterText;
    int m_sortRole = VstNameRole;
    bool m_sortAscending = true;
    int m_appliedSortRole = VstNameRole;
    bool m_appliedSortAscending = true;
    QTimer m_sortTimer;
    QTimer m_scanFlushTimer;
};

// The plug-in key of a catalogue entry (VstProtocol::plugbayPluginKey).
QString vstCatalogDedupKey(const QString& path, const QString& name);
