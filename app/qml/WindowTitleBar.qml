import QtQuick
import Utils 1.0

// Title bar of the frameless main window: drag to move, double-click or the
// maximise button to toggle maximised, minimise, and close.
Item {
    id: titleBar

    property Window targetWindow: Window.window  // qmllint disable type
    property point normalPosition: Qt.point(0, 0)
    property point pressCursor: Qt.point(0, 0)
    property bool doubleClicked: false

    height: 24

    function toggleMaximized() {
        if (targetWindow.visibility === Window.Maximized) {
            targetWindow.showNormal()
        } else {
            normalPosition = Qt.point(targetWindow.x, targetWindow.y)
            targetWindow.showMaximized()
        }
    }

    function closeWindow() {
        if (typeof widgetContainer !== "undefined" && widgetContainer)
            widgetContainer.closeOtherPopups(0)
        targetWindow.close()
        Qt.callLater(function () { Qt.exit(0) })  // qmllint disable type
    }

    Image {
        id: logo
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        sourceSize.width: width
        sourceSize.height: height
        source: "qrc:/res/logo.svg"
    }

    Text {
        anchors.left: logo.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: "ToneBench"
            + ((typeof audioManager !== "undefined" && audioManager && audioManager.currentDevice !== "")
               ? "  ·  " + audioManager.currentDevice : "")
        textFormat: Text.PlainText
        color: Utils.white_70
        font.pixelSize: 12
        font.bold: true
        font.family: Utils.fontFamily
    }

    MouseArea {
        id: dragArea
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: function (mouse) {
            titleBar.doubleClicked = false
            if (typeof Resize !== "undefined" && Resize)
                titleBar.pressCursor = Resize.getCursorPos()
        }
        onPositionChanged: function (mouse) {
            if (!pressed || titleBar.doubleClicked)
                return
            var win = titleBar.targetWindow
            if (win.visibility === Window.Maximized) {
                var cursor = Resize.getCursorPos()
                win.showNormal()
                win.x = cursor.x - titleBar.normalPosition.x - win.width / 2
                win.y = cursor.y - titleBar.normalPosition.y
                return
            }
            if (win.visibility === Window.FullScreen)
                return
            if (!win.startSystemMove()) {
                // No window manager to move it: follow the cursor by hand.
                var now = Resize.getCursorPos()
                win.x += now.x - titleBar.pressCursor.x
                win.y += now.y - titleBar.pressCursor.y
                titleBar.pressCursor = now
            }
        }
        onDoubleClicked: {
            titleBar.doubleClicked = true
            titleBar.toggleMaximized()
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Repeater {
            model: [
                { icon: "qrc:/res/title_min.svg", action: "min" },
                { icon: "qrc:/res/title_max.svg", action: "max" },
                { icon: "qrc:/res/title_close.svg", action: "close" }
            ]
            Rectangle {
                required property var modelData
                width: 24
                height: 24
                radius: 4
                color: buttonArea.containsMouse ? (modelData.action === "close" ? "#C42B1C" : Utils.white_12)
                                                : "transparent"
                Image {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    sourceSize.width: width
                    sourceSize.height: height
                    source: modelData.icon
                }
                MouseArea {
                    id: buttonArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        if (modelData.action === "min")
                            titleBar.targetWindow.showMinimized()
                        else if (modelData.action === "max")
                            titleBar.toggleMaximized()
                        else
                            titleBar.closeWindow()
                    }
                }
            }
        }
    }
}
