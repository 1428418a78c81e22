#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// Turns the level engine's held peaks (linear amplitude, index = channel
// number - 1) into the meter rows the mixer control emits: one per row of
// the hardware list, and one per effects-return row. A level is the peak
// times 100, capped at 100; a channel id without a peak reads 0.
class LevelRows
{
public:
    struct Row {
        QString name;
        double left = 0;
        double right = 0;
    };

    LevelRows() = delete;

    static double level(const float* peaks, int count, int channelId);
    // Row i takes its left level from leftIds[i] and its right level from
    // rightIds[i] (0 without such an entry; -1 reads 0, so a mono input
    // shows 0 on the right).
    static QList<Row> hardware(const float* peaks, int count, const QStringList& names,
                               const std::vector<int>& leftIds, const std::vector<int>& rightIds);
    // "Fx 1/2", "Fx 3", "Fx 4", "Fx 3/4", "Fx 5/6"; a row without a right
    // channel shows its left level on both sides.
    static QList<Row> effectsReturns(const float* peaks, int count);
};
