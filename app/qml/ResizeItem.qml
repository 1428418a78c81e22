import QtQuick

// Resize borders of the frameless window: eight zones around the edges that
// set the resize cursor and resize the window while dragged, never below its
// minimum size.
Item {
    id: resizeItem

    property int enableSize: 10
    property Window targetWindow: Window.window  // qmllint disable type

    // Zones on the telephone-keypad grid: 1 2 3 / 4 _ 6 / 7 8 9.
    readonly property var zones: [1, 2, 3, 4, 6, 7, 8, 9]

    property point pressPoint: Qt.point(0, 0)
    property rect target: Qt.rect(0, 0, 0, 0)
    property rect startGeometry: Qt.rect(0, 0, 0, 0)

    function zoneX(n) { var c = (n - 1) % 3; return c === 0 ? 0 : c === 1 ? enableSize : width - enableSize }
    function zoneY(n) { var r = Math.floor((n - 1) / 3); return r === 0 ? 0 : r === 1 ? enableSize : height - enableSize }
    function zoneW(n) { return (n - 1) % 3 === 1 ? width - 2 * enableSize : enableSize }
    function zoneH(n) { return Math.floor((n - 1) / 3) === 1 ? height - 2 * enableSize : enableSize }

    function dragTo(n, globalPos) {
        var win = targetWindow
        var dx = globalPos.x - pressPoint.x
        var dy = globalPos.y - pressPoint.y
        var col = (n - 1) % 3
        var row = Math.floor((n - 1) / 3)
        var x = startGeometry.x, y = startGeometry.y
        var w = startGeometry.width, h = startGeometry.height
        if (col === 2) {
            w = Math.max(win.minimumWidth, startGeometry.width + dx)
        } else if (col === 0) {
            w = Math.max(win.minimumWidth, startGeometry.width - dx)
            x = startGeometry.x + (startGeometry.width - w)
        }
        if (row === 2) {
            h = Math.max(win.minimumHeight, startGeometry.height + dy)
        } else if (row === 0) {
            h = Math.max(win.minimumHeight, startGeometry.height - dy)
            y = startGeometry.y + (startGeometry.height - h)
        }
        target = Qt.rect(x, y, w, h)
        applyTimer.restart()
    }

    function applyTarget() {
        targetWindow.x = target.x
        targetWindow.y = target.y
        targetWindow.width = target.width
        targetWindow.height = target.height
    }

    Timer {
        id: applyTimer
        interval: 7
        onTriggered: resizeItem.applyTarget()
    }

    Repeater {
        model: resizeItem.enableSize > 0 ? resizeItem.zones : []
        MouseArea {
            required property int modelData
            z: 1000
            x: resizeItem.zoneX(modelData)
            y: resizeItem.zoneY(modelData)
            width: resizeItem.zoneW(modelData)
            height: resizeItem.zoneH(modelData)
            hoverEnabled: true
            onEntered: {
                if (typeof Resize !== "undefined" && Resize)
                    Resize.setMyCursor(modelData)
            }
            onPressed: function (mouse) {
                var g = mapToGlobal(mouse.x, mouse.y)
                resizeItem.pressPoint = Qt.point(g.x, g.y)
                var win = resizeItem.targetWindow
                resizeItem.startGeometry = Qt.rect(win.x, win.y, win.width, win.height)
                resizeItem.target = resizeItem.startGeometry
            }
            onPositionChanged: function (mouse) {
                if (pressed)
                    resizeItem.dragTo(modelData, mapToGlobal(mouse.x, mouse.y))
            }
            onReleased: {
                applyTimer.stop()
                resizeItem.applyTarget()
            }
        }
    }
}
