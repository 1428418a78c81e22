/*
 * Compares catalogue entries for one column and sorts entry indexes by the result. compareEntries
 * picks the field for the role, compares it as text or by bits rank, and falls back on the path.
 * sortIndexes only reorders the indexes, so the entries themselves stay where they are.
 */
#include "CatalogOrder.h"

#include "VstCatalogListModel.h"

#include <algorithm>

namespace {

int sign(int value)
{
    // Brings differences of any size down to -1, 0 or 1, so compareEntries can flip the direction
    // by multiplying.
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

const QString& fieldOf(const CatalogEntry& entry, int role)
{
    switch (role) {
    case VstCatalogListModel::VstFilePathRole:
        return entry.info.vstFilePath;
    case VstCatalogListModel::FileNameRole:
        return entry.info.fileName;
    case VstCatalogListModel::VendorRole:
        return entry.info.vendor;
    case VstCatalogListModel::FormatRole:
        return entry.info.format;
    default: // the name, also for the bits text and unknown roles
        return entry.info.vstName;
    }
}

} // namespace

CatalogOrder::CatalogOrder()
    : m_collator(collationLocale())
{
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

QLocale CatalogOrder::collationLocale()
{
    const QLocale locale;
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

int CatalogOrder::bitsTypeSortRank(int bitsType)
{
    switch (bitsType) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    default:
        return 3;
    }
}

int CatalogOrder::compareText(const QString& a, const QString& b) const
{
    return sign(m_collator.compare(a, b));
}

int CatalogOrder::compareEntries(const CatalogEntry& a, const CatalogEntry& b, int role, bool ascending) const
{
    const int s = ascending ? 1 : -1;
    if (role == VstCatalogListModel::IsFavoriteRole) {
        // Checked entries come first whatever ascending says, and name and path then order each
        // group ascending too.
        if (a.isFavorite != b.isFavorite)
            return a.isFavorite ? -1 : 1;
        const int byName = compareText(a.info.vstName, b.info.vstName);
        return byName != 0 ? byName : compareText(a.info.vstFilePath, b.info.vstFilePath);
    }
    int result = 0;
    if (role == VstCatalogListModel::BitsTypeRole)
        result = sign(bitsTypeSortRank(a.info.bitsType) - bitsTypeSortRank(b.info.bitsType));
    else
        result = compareText(fieldOf(a, role), fieldOf(b, role));
    // The path tie-break comes before the direction is applied, so descending gives the exact
    // negation of every ascending result. The model relies on this when it reverses its rows
    // instead of sorting them.
    if (result == 0)
        result = compareText(a.info.vstFilePath, b.info.vstFilePath);
    return result * s;
}

void CatalogOrder::sortIndexes(QList<int>& indexes, const QList<CatalogEntry>& entries, int role,
                               bool ascending) const
{
    std::stable_sort(indexes.begin(), indexes.end(), [&](int a, int b) {
        return compareEntries(entries.at(a), entries.at(b), role, ascending) < 0;
    });
}
