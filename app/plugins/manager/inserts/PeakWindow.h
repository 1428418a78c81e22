#pragma once

#include <QList>

// The scrolling window of peaks a preview's waveform shows: 60 values after
// every step, the newest last.
class PeakWindow
{
public:
    PeakWindow() = delete;

    static constexpr int kSize = 60;

    // Drops from the front down to 59 values, pads with zeros up to 59, then
    // appends peak.
    static QList<qreal> pushed(QList<qreal> window, qreal peak);
};
