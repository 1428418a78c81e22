import QtQuick

// Older theme constants, kept for views that may still refer to them.
QtObject {
    readonly property color background: "#14151B"
    readonly property color foreground: "#FFFFFF"
    readonly property color accent: "#1a95f3"
}
