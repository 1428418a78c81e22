/*
 * Scales linear peaks to meter levels and builds named rows from them, either from the caller's
 * lists or from a fixed table. It keeps no state.
 */
#include "LevelRows.h"

#include <algorithm>

double LevelRows::level(const float* peaks, int count, int channelId)
{
    const int index = channelId - 1;
    // Id 1 reads peaks[0]; an id of -1 becomes index -2 and is turned away before the array is
    // touched.
    if (index < 0 || index >= count)
        return 0.0;
    // A peak of 0.25 reads 25, and one of 1.3 reads 100 instead of 130.
    return std::min(100.0, double(peaks[index]) * 100.0);
}

QList<LevelRows::Row> LevelRows::hardware(const float* peaks, int count, const QStringList& names,
                                          const std::vector<int>& leftIds, const std::vector<int>& rightIds)
{
    QList<Row> rows;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const size_t at = size_t(i);
        Row row;
        row.name = names[i];
        row.left = at < leftIds.size() ? level(peaks, count, leftIds[at]) : 0.0;
        row.right = at < rightIds.size() ? level(peaks, count, rightIds[at]) : 0.0;
        rows.append(row);
    }
    return rows;
}

QList<LevelRows::Row> LevelRows::effectsReturns(const float* peaks, int count)
{
    struct Entry {
        const char* name;
        int left;
        int right;
    };
    static const Entry kTable[] = {{"Fx 1/2", 1, 2}, {"Fx 3", 1, -1}, {"Fx 4", 2, -1}, {"Fx 3/4", 1, 2}, {"Fx 5/6", 3, 4}};
    QList<Row> rows;
    for (const Entry& entry : kTable) {
        Row row;
        row.name = QString::fromLatin1(entry.name);
        row.left = level(peaks, count, entry.left);
        // Here -1 means the left level is repeated, unlike in hardware(): "Fx 3" shows channel 1
        // on both sides.
        row.right = entry.right > 0 ? level(peaks, count, entry.right) : row.left;
        rows.append(row);
    }
    return rows;
}
