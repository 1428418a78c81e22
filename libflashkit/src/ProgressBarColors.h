#pragma once

#include <QColor>

// The progress bar's colours while the dialog waits for a device, after a
// failure and while a side is flashed; the flashing and the recovery steps
// both paint it.
namespace Flashkit::detail {

inline const QColor kWaitingBackground(48, 49, 60);
inline const QColor kFailureBackground(35, 77, 75);
inline const QColor kFailureBorder(47, 212, 179);
inline const QColor kNormalProgress(73, 74, 86);

} // namespace Flashkit::detail
