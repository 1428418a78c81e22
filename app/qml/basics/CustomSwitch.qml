import QtQuick
import QtQuick.Controls
import Utils 1.0

// A switch with a label. Only its user sets `checked`: a click reports itself
// (`clicked()` and `checkChanged` with the state asked for) without toggling.
Item {
    id: customSwitch

    property bool checked: false
    property string text: ""
    property bool enabledSwitch: true
    property color checkedColor: Utils.handleHBgColor
    property color uncheckedColor: Utils.white_20

    signal checkChanged(bool checkState)
    signal clicked()

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(20, row.implicitHeight)

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Rectangle {
            id: track
            width: 36
            height: 20
            radius: 10
            color: customSwitch.checked ? customSwitch.checkedColor : customSwitch.uncheckedColor
            opacity: customSwitch.enabledSwitch ? 1.0 : 0.4
            Rectangle {
                width: 16
                height: 16
                radius: 8
                y: 2
                x: customSwitch.checked ? track.width - width - 2 : 2
                color: Utils.white
                Behavior on x { NumberAnimation { duration: 120 } }
            }
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: customSwitch.text !== ""
            text: customSwitch.text
            color: Utils.white
            font.pixelSize: 14
            font.family: Utils.fontFamily
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: customSwitch.enabledSwitch
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            customSwitch.clicked()
            customSwitch.checkChanged(!customSwitch.checked)
        }
    }
}
