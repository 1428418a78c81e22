/*
 * Plans and applies the block edits that turn one row list into another. plan walks both lists
 * together, skips equal stretches and, where they differ, looks for the next current row that can
 * stay. It applies each edit to a working copy at once, so every position refers to the list left
 * by the edits before it, and a caller must apply them in the same order.
 */
#include "VisibleRowsDiff.h"

#include <QHash>

QList<VisibleRowsDiff::Edit> VisibleRowsDiff::plan(const QList<int>& current, const QList<int>& target)
{
    QList<Edit> edits;
    if (current == target)
        return edits;
    QHash<int, int> targetPosition;
    targetPosition.reserve(target.size());
    for (int t = int(target.size()) - 1; t >= 0; --t)
        targetPosition.insert(target.at(t), t); // the first position wins

    QList<int> rows = current;
    int i = 0;
    int j = 0;
    const int targetSize = int(target.size());
    while (i < rows.size() || j < targetSize) {
        while (i < rows.size() && j < targetSize && rows.at(i) == target.at(j)) {
            ++i;
            ++j;
        }
        if (i >= rows.size() && j >= targetSize)
            break;
        // For [1,2,3,4] to [3,1,4], row 3 is inserted at 0, giving [3,1,2,3,4], then two rows are
        // removed at 2. A moved row can thus be listed twice between edits.
        const int i0 = i;
        const int j0 = j;
        int removeEnd = int(rows.size());
        int insertEnd = targetSize;
        if (i < rows.size() && j < targetSize) {
            // The next current row that still has a place further on in the
            // target: everything before it goes, the target up to it comes in.
            for (int k = i; k < rows.size(); ++k) {
                const int t = targetPosition.value(rows.at(k), -1);
                // A smaller position means the row was already placed, so this old copy goes.
                if (t >= j) {
                    removeEnd = k;
                    insertEnd = t;
                    break;
                }
            }
        }
        if (removeEnd > i0) {
            Edit edit;
            edit.kind = Edit::Kind::Remove;
            edit.position = i0;
            edit.count = removeEnd - i0;
            apply(rows, edit);
            edits << edit;
        }
        const int inserted = insertEnd - j0;
        if (inserted > 0) {
            Edit edit;
            edit.kind = Edit::Kind::Insert;
            edit.position = i0;
            edit.count = inserted;
            edit.rows = target.mid(j0, inserted);
            apply(rows, edit);
            edits << edit;
        }
        i = i0 + inserted;
        j = insertEnd;
    }
    return edits;
}

void VisibleRowsDiff::apply(QList<int>& rows, const Edit& edit)
{
    if (edit.kind == Edit::Kind::Remove) {
        rows.remove(edit.position, edit.count);
        return;
    }
    for (int n = 0; n < edit.rows.size(); ++n)
        rows.insert(edit.position + n, edit.rows.at(n));
}
