import QtQuick

// Moves a frameless window by dragging an area of it (its title bar): through
// the window system's own move where it offers one, otherwise by following
// the global cursor, less where it was grabbed, until the button comes up.
//
// A move starts only after the pointer moved with the button held, and only
// once the event turn that delivered that motion is over with the button
// still down. A quick tap (a touchpad's above all) reaches the program with
// its press and its release in one turn, both already past: a window-system
// move asked for while handling that press would wait for a release that has
// gone, and carry the window along with the pointer until the next click.
Item {
    id: dragArea

    // The window to move and where the global cursor position comes from;
    // plain references, so a test can hand it stand-ins.
    property var targetWindow: null
    property var cursorSource: typeof Resize !== "undefined" ? Resize : null
    // Where the window may go while it follows the cursor by hand: a
    // function (x, y) giving the top-left point allowed; null for anywhere.
    property var keepInside: null
    // While false, no move starts (a full-screen window stays put).
    property bool movable: true

    property alias cursorShape: mouse.cursorShape
    readonly property alias pressed: mouse.pressed
    readonly property bool moving: drag.systemMove || drag.following

    // A press on the area, at the cursor's global position.
    signal pressedAt(point cursor)
    signal doubleClicked()
    // The move is about to start, the cursor at its global position: a
    // handler may still place the window (out of its maximised state, say);
    // the window is grabbed where it is after that.
    signal moveStarting(point cursor)

    function cursorPos() {
        return cursorSource ? cursorSource.getCursorPos() : Qt.point(0, 0)
    }

    function stop() {
        drag.startQueued = false
        drag.systemMove = false
        drag.following = false
    }

    function beginMove() {
        if (!drag.startQueued)
            return
        drag.startQueued = false
        if (!mouse.pressed || !movable || !targetWindow)
            return
        var cursor = cursorPos()
        var x = targetWindow.x
        var y = targetWindow.y
        moveStarting(cursor)
        // Placed anew by a handler: grabbed where the cursor is on it now.
        if (targetWindow.x !== x || targetWindow.y !== y)
            drag.grab = Qt.point(cursor.x - targetWindow.x, cursor.y - targetWindow.y)
        if (targetWindow.startSystemMove()) {
            drag.systemMove = true
        } else {
            drag.following = true
            follow()
        }
    }

    function follow() {
        var cursor = cursorPos()
        var x = cursor.x - drag.grab.x
        var y = cursor.y - drag.grab.y
        if (keepInside) {
            var p = keepInside(x, y)
            x = p.x
            y = p.y
        }
        targetWindow.x = x
        targetWindow.y = y
    }

    QtObject {
        id: drag
        property bool startQueued: false
        property bool systemMove: false
        property bool following: false
        property point grab: Qt.point(0, 0)
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.SizeAllCursor

        onPressed: {
            dragArea.stop()
            var cursor = dragArea.cursorPos()
            if (dragArea.targetWindow)
                drag.grab = Qt.point(cursor.x - dragArea.targetWindow.x, cursor.y - dragArea.targetWindow.y)
            dragArea.pressedAt(cursor)
        }
        onPositionChanged: {
            if (drag.following) {
                dragArea.follow()
            } else if (!drag.systemMove && !drag.startQueued && dragArea.movable && dragArea.targetWindow) {
                drag.startQueued = true
                Qt.callLater(dragArea.beginMove)  // qmllint disable type
            }
        }
        onReleased: dragArea.stop()
        onCanceled: dragArea.stop()
        onDoubleClicked: dragArea.doubleClicked()
    }
}
