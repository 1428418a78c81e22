import QtQuick
import QtQuick.Window
import Utils 1.0

// The frame of the menu bar's drop-down windows: a frameless, non-modal
// dialog window with a rounded panel and 8 px padding around its content.
Window {
    id: dropdown

    default property alias content: body.data
    property int contentHeight: body.childrenRect.height

    flags: Qt.Dialog | Qt.FramelessWindowHint
    modality: Qt.NonModal
    color: "transparent"
    visible: false
    height: contentHeight + 16

    Rectangle {
        anchors.fill: parent
        color: Utils.menuBgColor
        radius: 4
        border.width: 1
        border.color: Utils.white_16
    }

    Item {
        id: body
        anchors.fill: parent
        anchors.margins: 8
    }
}
