#pragma once

#include "CatalogEntry.h"

#include <QCollator>
#include <QList>
#include <QLocale>

// The order of the catalogue's rows: texts compared by a collator of the
// default locale in numeric mode ("Sim 2" before "sim 10"), ignoring case,
// with the rules of the favourite and bits columns. Built once per sort; any
// thread, one object per thread.
class CatalogOrder
{
public:
    CatalogOrder();

    // The locale whose collation is used: the default one, except that the C
    // locale (no LANG, CI) stands for English, since Qt collates it byte-wise
    // and would put "Sim 10" before "Sim 2".
    static QLocale collationLocale();

    // 0 for bits type 1, 1 for 2, 2 for 3, 3 for anything else.
    static int bitsTypeSortRank(int bitsType);

    int compareText(const QString& a, const QString& b) const;
    // Negative, zero or positive; role is a VstCatalogListModel role.
    int compareEntries(const CatalogEntry& a, const CatalogEntry& b, int role, bool ascending) const;

    // Sorts entry indexes by the entries they point to; stable.
    void sortIndexes(QList<int>& indexes, const QList<CatalogEntry>& entries, int role, bool ascending) const;

private:
    QCollator m_collator;
};
