import QtQuick
import Utils 1.0

// The line between groups of a drop-down window.
Item {
    width: 190
    height: 9
    Rectangle {
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 182
        height: 1
        color: Utils.white_12
    }
}
