/*
 * Turns a row order into a map of plug-in keys to positions and applies such a map to a list of
 * rows again.
 */
#include "InsertOrder.h"

#include "VstProtocol.h"

#include <algorithm>
#include <vector>

QHash<QString, int> InsertOrder::mapOf(const QList<VstInfo>& rows)
{
    QHash<QString, int> map;
    for (int row = 0; row < rows.size(); ++row) {
        const QString path = rows.at(row).vstFilePath.trimmed();
        if (path.isEmpty() || path.contains(QChar(0)))
            continue;
        const QString key = VstProtocol::plugbayPluginKey(path, rows.at(row).vstName);
        if (key.isEmpty() || !key.contains(QLatin1Char('|')))
            continue;
        // The row index is stored, so skipped rows leave gaps; for two rows with one key the later
        // position wins.
        map.insert(key, row);
    }
    return map;
}

QList<VstInfo> InsertOrder::sorted(const QList<VstInfo>& rows, const QHash<QString, int>& saved)
{
    // Lies past the highest saved position, so unplaced rows sort behind. Saved positions 0 and 4
    // give 5, and an unplaced row at index 2 sorts as 7. The sum is 64 bits wide because a
    // position may be the largest int.
    qint64 base = 0;
    for (int position : saved) {
        if (position >= 0)
            base = std::max<qint64>(base, qint64(position) + 1);
    }
    std::vector<std::pair<qint64, int>> order;
    order.reserve(size_t(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const QString key = VstProtocol::plugbayPluginKey(rows.at(i).vstFilePath, rows.at(i).vstName);
        const auto it = key.isEmpty() ? saved.constEnd() : saved.constFind(key);
        const bool placed = it != saved.constEnd() && it.value() >= 0;
        order.emplace_back(placed ? qint64(it.value()) : base + i, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<VstInfo> out;
    out.reserve(rows.size());
    for (const auto& entry : order)
        out.append(rows.at(entry.second));
    return out;
}
