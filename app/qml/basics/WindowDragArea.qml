import QtQuick

// Moves a frameless window by dragging: through the window system's own move
// where it offers one, otherwise by following the global cursor less the
// press offset until the button is released.
MouseArea {
    id: dragArea

    property var targetWindow: null
    property point pressOffset: Qt.point(0, 0)
    property bool following: false

    acceptedButtons: Qt.LeftButton
    cursorShape: Qt.SizeAllCursor

    function hasResize() {
        return typeof Resize !== "undefined" && Resize !== null
    }

    onPressed: function (mouse) {
        following = false
        if (!targetWindow)
            return
        if (targetWindow.startSystemMove())
            return
        var inWindow = dragArea.mapToItem(null, mouse.x, mouse.y)
        pressOffset = Qt.point(inWindow.x, inWindow.y)
        following = true
    }
    onPositionChanged: {
        if (!following || !targetWindow || !hasResize())
            return
        var cursor = Resize.getCursorPos()
        targetWindow.x = cursor.x - pressOffset.x
        targetWindow.y = cursor.y - pressOffset.y
    }
    onReleased: following = false
    onCanceled: following = false
}
