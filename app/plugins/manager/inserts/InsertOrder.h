#pragma once

#include "VstInfo.h"

#include <QHash>
#include <QList>
#include <QString>

// A channel's own order of the plug-ins offered for insertion, kept in the
// configuration as plug-in key -> position.
class InsertOrder
{
public:
    InsertOrder() = delete;

    // The map to store for rows in this order. Rows without a usable key are
    // left out: a blank path, a path holding a NUL, or no name (a key without
    // "|"), so such a row always sorts after the stored ones.
    static QHash<QString, int> mapOf(const QList<VstInfo>& rows);

    // The rows sorted by their saved positions; rows the map does not place
    // follow all placed ones, in the order they came. Equal positions keep
    // their row order.
    static QList<VstInfo> sorted(const QList<VstInfo>& rows, const QHash<QString, int>& saved);
};
