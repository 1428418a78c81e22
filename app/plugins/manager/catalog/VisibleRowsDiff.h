#pragma once

#include <QList>

// Turns one list of rows into another with block removals and insertions
// only, so a view keeps its rows (and their delegates and scroll position)
// where a reset would rebuild everything. The rows of each list are distinct.
class VisibleRowsDiff
{
public:
    struct Edit
    {
        enum class Kind { Remove, Insert };
        Kind kind = Kind::Remove;
        int position = 0;  // in the list as it is when the edit applies
        int count = 0;
        QList<int> rows;   // the rows inserted (Insert only)
    };

    // The edits, in order, that turn current into target; none when equal.
    static QList<Edit> plan(const QList<int>& current, const QList<int>& target);

    static void apply(QList<int>& rows, const Edit& edit);
};
