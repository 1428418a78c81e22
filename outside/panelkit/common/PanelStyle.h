#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace Panelkit {

// The library's look: dark, compact, readable. One style sheet for the
// panel, the pad and the pad's dialog, and the colours the painted widgets
// (pads, meters) use.
class PanelStyle
{
public:
    static QString styleSheet();
    // Sets the style sheet and the dark background on a top-level widget.
    static void apply(QWidget* widget);
    // Re-reads dynamic properties that the style sheet selects on.
    static void refresh(QWidget* widget);

    static QColor background() { return QColor(0x1B, 0x1C, 0x22); }
    static QColor surface() { return QColor(0x26, 0x27, 0x30); }
    static QColor surfaceHover() { return QColor(0x30, 0x31, 0x3C); }
    static QColor border() { return QColor(0x3A, 0x3B, 0x47); }
    static QColor text() { return QColor(0xE8, 0xE8, 0xEE); }
    static QColor dimText() { return QColor(0x9A, 0x9B, 0xA8); }
    static QColor accent() { return QColor(0x5C, 0x78, 0xFF); }
    static QColor good() { return QColor(0x3C, 0xCB, 0x7F); }
    static QColor warn() { return QColor(0xFF, 0xAE, 0x43); }
    static QColor bad() { return QColor(0xF0, 0x50, 0x6E); }
};

}  // namespace Panelkit
