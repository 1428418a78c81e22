/*
 * Makes room before appending: an empty window and peak 0.5 give 59 zeros, then 0.5.
 */
#include "PeakWindow.h"

QList<qreal> PeakWindow::pushed(QList<qreal> window, qreal peak)
{
    while (window.size() >= kSize)
        window.removeFirst();
    while (window.size() < kSize - 1)
        window.append(0.0);
    window.append(peak);
    return window;
}
