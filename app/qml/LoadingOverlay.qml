import QtQuick
import Utils 1.0

// Loading overlay of the content area. The menu bar shows or hides it with the
// audio mode; while `busy` it dims the pages, swallows input and animates.
Item {
    id: overlay

    property bool busy: false
    property string text: ""

    Rectangle {
        anchors.fill: parent
        visible: overlay.busy
        color: "#80000000"

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: function (wheel) { wheel.accepted = true }
        }

        Row {
            anchors.centerIn: parent
            spacing: 8
            AnimatedImage {
                width: 18
                height: 18
                source: "qrc:/res/loading.gif"
                playing: overlay.busy && overlay.visible
            }
            Text {
                visible: overlay.text !== ""
                text: overlay.text
                textFormat: Text.PlainText
                color: Utils.white
                font.pixelSize: 14
                font.bold: true
                font.family: Utils.fontFamily
            }
        }
    }
}
