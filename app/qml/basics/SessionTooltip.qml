import QtQuick
import QtQuick.Window
import Utils 1.0

// The tip under a session row's failure icon: why the setting failed, and a
// link to the help page. Shows after 500 ms, hides 200 ms after the pointer
// left the icon unless it went onto the tip.
Window {
    id: tip

    property string helpUrl: ""
    readonly property bool pointerInside: tipArea.containsMouse || linkArea.containsMouse

    width: Math.max(content.implicitWidth, 120) + 24
    height: content.implicitHeight + 20
    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    visible: false

    function show(item) {
        hideTimer.stop()
        if (item) {
            var p = item.mapToGlobal(item.width / 2, item.height)
            tip.x = Math.round(p.x - tip.width / 2)
            tip.y = Math.round(p.y + 8)
        }
        if (!tip.visible)
            showTimer.restart()
    }

    function hide() {
        showTimer.stop()
        hideTimer.restart()
    }

    Timer {
        id: showTimer
        interval: 500
        onTriggered: tip.visible = true
    }

    Timer {
        id: hideTimer
        interval: 200
        onTriggered: {
            if (!tip.pointerInside)
                tip.visible = false
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Utils.dropDownBg
        border.width: 1
        border.color: Utils.white_12

        MouseArea {
            id: tipArea
            anchors.fill: parent
            hoverEnabled: true
            onExited: tip.hide()
        }

        Column {
            id: content
            anchors.centerIn: parent
            spacing: 6

            Text {
                width: Math.min(implicitWidth, 200)
                text: "The setting failed, the app does not\nsupport Tonebench to modify the\naudio output."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Utils.white_70
                font.pixelSize: 12
                font.family: Utils.fontFamily
            }

            Text {
                text: "The solution>>"
                textFormat: Text.PlainText
                color: Utils.sessionButtonBgColor
                font.pixelSize: 12
                font.underline: linkArea.containsMouse
                font.family: Utils.fontFamily

                MouseArea {
                    id: linkArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        if (tip.helpUrl !== "")
                            Qt.openUrlExternally(tip.helpUrl)
                    }
                }
            }
        }
    }
}
