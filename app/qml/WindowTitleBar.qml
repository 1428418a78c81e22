import QtQuick
import Utils 1.0
import "basics"

// Title bar of the frameless main window: drag to move, double-click or the
// maximise button to toggle maximised, minimise, and close.
Item {
    id: titleBar

    // The window it moves, and where the global cursor position comes from;
    // both plain references, so a test can hand it stand-ins.
    property var targetWindow: Window.window
    property var cursorSource: typeof Resize !== "undefined" ? Resize : null
    // The window's geometry before it was maximised; empty until then.
    property rect normalGeometry: Qt.rect(0, 0, 0, 0)
    property point pressCursor: Qt.point(0, 0)
    property bool doubleClicked: false

    height: 24

    function hasNormalGeometry() {
        return normalGeometry.width > 0 && normalGeometry.height > 0
    }

    function toggleMaximized() {
        var win = targetWindow
        if (win.visibility === Window.Maximized) {
            win.showNormal()
            // Not every window manager puts the size back by itself.
            if (hasNormalGeometry())
                win.setGeometry(normalGeometry.x, normalGeometry.y, normalGeometry.width, normalGeometry.height)
        } else {
            normalGeometry = Qt.rect(win.x, win.y, win.width, win.height)
            win.showMaximized()
        }
    }

    // Where a drag out of the maximised state puts the window: at its normal
    // size, the middle of its title bar under the cursor at the height it was
    // grabbed, and whole inside the area the maximised window covered (its
    // screen less the desktop's panels), pushed in from an edge when needed.
    function restoredGeometry(cursor, grabY, area, size) {
        var x = Math.max(area.x, Math.min(cursor.x - size.width / 2, area.x + area.width - size.width))
        var y = Math.max(area.y, Math.min(cursor.y - grabY, area.y + area.height - size.height))
        return Qt.rect(Math.round(x), Math.round(y), size.width, size.height)
    }

    function restoreUnderCursor(cursor) {
        var win = targetWindow
        var area = Qt.rect(win.x, win.y, win.width, win.height)
        var size = hasNormalGeometry() ? Qt.size(normalGeometry.width, normalGeometry.height)
                                       : Qt.size(win.minimumWidth, win.minimumHeight)
        var g = restoredGeometry(cursor, pressCursor.y - win.y, area, size)
        win.showNormal()
        win.setGeometry(g.x, g.y, g.width, g.height)
        pressCursor = cursor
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

    WindowDragArea {
        id: dragArea
        anchors.fill: parent
        cursorShape: Qt.ArrowCursor
        targetWindow: titleBar.targetWindow
        cursorSource: titleBar.cursorSource
        // The second press of a double-click moves nothing until released.
        movable: !titleBar.doubleClicked
                 && !(titleBar.targetWindow && titleBar.targetWindow.visibility === Window.FullScreen)
        onPressedAt: function (cursor) {
            titleBar.doubleClicked = false
            titleBar.pressCursor = cursor
        }
        onMoveStarting: function (cursor) {
            if (titleBar.targetWindow.visibility === Window.Maximized)
                titleBar.restoreUnderCursor(cursor)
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
