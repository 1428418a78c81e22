import QtQuick
import Utils 1.0

// A 190 x 36 row of a drop-down window, lit while hovered.
Rectangle {
    id: row

    property alias text: label.text
    property alias font: label.font
    property bool clickable: true
    signal clicked()

    width: 190
    height: 36
    radius: 4
    color: clickable && hover.hovered ? Utils.white_12 : "transparent"

    HoverHandler {
        id: hover
    }

    Text {
        id: label
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        color: Utils.white
        font.pixelSize: 14
        font.family: Utils.fontFamily
    }

    MouseArea {
        anchors.fill: parent
        enabled: row.clickable
        cursorShape: row.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.clicked()
    }
}
