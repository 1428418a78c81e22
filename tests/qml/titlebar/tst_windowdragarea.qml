import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/basics"

TestCase {
    id: testCase
    name: "WindowDragArea"
    when: windowShown

    // The area lives in a real window for its mouse events; the window it
    // moves is a stand-in.
    Window {
        id: host
        width: 400
        height: 100
        visible: true
    }

    // A window under a window manager that moves windows on request, as X11
    // window managers do: its move follows the pointer until it sees the
    // button come up. The program learns of the button later than the
    // manager: a move asked for once the button is already up waits for a
    // release that has gone, so it goes on until the next click.
    Component {
        id: managedWindowComponent
        QtObject {
            property real x: 300
            property real y: 200
            property bool managerMoves: true
            property bool buttonDown: false
            property bool moving: false
            property bool movingToNextClick: false
            property point pointer: Qt.point(0, 0)
            function startSystemMove() {
                if (!managerMoves)
                    return false
                moving = true
                movingToNextClick = !buttonDown
                return true
            }
            // What happens at the manager, before the program hears of it.
            function press() { buttonDown = true }
            function release() {
                buttonDown = false
                if (!movingToNextClick)
                    moving = false
            }
            function movePointer(to) {
                if (moving) {
                    x += to.x - pointer.x
                    y += to.y - pointer.y
                }
                pointer = to
            }
        }
    }

    // The global cursor, as the "Resize" helper reports it.
    QtObject {
        id: cursor
        property point pos: Qt.point(0, 0)
        function getCursorPos() { return pos }
    }

    Component {
        id: areaComponent
        WindowDragArea {
            width: 400
            height: 40
            cursorSource: cursor
        }
    }

    property var area: null
    property var win: null

    function init() {
        failOnWarning(/^(?!This plugin does not support).*/)
        win = createTemporaryObject(managedWindowComponent, testCase)
        area = createTemporaryObject(areaComponent, host.contentItem, { "targetWindow": win })
        verify(area)
        waitForRendering(area)
        pointerTo(Qt.point(400, 220))
    }

    // The pointer goes to the global point p: the manager sees it at once,
    // the program on its own motion event (with the button held or not).
    function pointerTo(p, held) {
        win.movePointer(p)
        cursor.pos = p
        if (held !== undefined)
            mouseMove(area, 100 + p.x - 400, 20 + p.y - 220, -1, held ? Qt.LeftButton : Qt.NoButton)
    }

    // A tap, or a press, a small slide and a release, that reach the program
    // in one event turn after the button is already up again; then the
    // pointer goes on without a button.
    function test_quickClickMovesNothing_data() {
        return [
            { tag: "tap, window manager moves", slide: false, managerMoves: true },
            { tag: "tap with a slide, window manager moves", slide: true, managerMoves: true },
            { tag: "tap, window follows by hand", slide: false, managerMoves: false },
            { tag: "tap with a slide, window follows by hand", slide: true, managerMoves: false }
        ]
    }
    function test_quickClickMovesNothing(data) {
        win.managerMoves = data.managerMoves
        win.press()
        if (data.slide)
            win.movePointer(Qt.point(404, 221))
        win.release()

        mousePress(area, 100, 20)
        if (data.slide) {
            cursor.pos = Qt.point(404, 221)
            mouseMove(area, 104, 21, -1, Qt.LeftButton)
        }
        mouseRelease(area, 100 + (data.slide ? 4 : 0), 20 + (data.slide ? 1 : 0))
        wait(0)

        pointerTo(Qt.point(600, 400), false)
        wait(0)
        pointerTo(Qt.point(700, 500), false)
        compare(Qt.point(win.x, win.y), Qt.point(300, 200))
        verify(!win.moving, "the window manager still moves the window")
        verify(!area.moving)
    }

    // A press held over event turns and dragged moves the window with the
    // pointer, the window manager from where it takes over, by hand keeping
    // the point grabbed under the pointer; the release ends the move.
    function test_heldDragMovesUntilRelease_data() {
        return [
            { tag: "window manager moves", managerMoves: true, expected: Qt.point(390, 275) },
            { tag: "window follows by hand", managerMoves: false, expected: Qt.point(400, 280) }
        ]
    }
    function test_heldDragMovesUntilRelease(data) {
        win.managerMoves = data.managerMoves
        win.press()
        mousePress(area, 100, 20)
        wait(0)
        pointerTo(Qt.point(410, 225), true)
        wait(0)
        verify(area.moving)
        pointerTo(Qt.point(500, 300), true)
        compare(Qt.point(win.x, win.y), data.expected)

        win.release()
        mouseRelease(area, 200, 100)
        pointerTo(Qt.point(700, 500), false)
        compare(Qt.point(win.x, win.y), data.expected)
        verify(!area.moving)
    }

    // Followed by hand, the window goes where the owner allows.
    function test_followKeepsWhereAllowed() {
        win.managerMoves = false
        area.keepInside = function (x, y) { return Qt.point(Math.max(0, x), Math.max(0, y)) }
        mousePress(area, 100, 20)
        wait(0)
        pointerTo(Qt.point(390, 210), true)
        wait(0)
        pointerTo(Qt.point(10, 500), true)
        compare(Qt.point(win.x, win.y), Qt.point(0, 480))
        mouseRelease(area, 100, 20)
    }

    // Not movable (a full-screen window): a drag leaves it where it is.
    function test_notMovable() {
        area.movable = false
        win.press()
        mousePress(area, 100, 20)
        wait(0)
        pointerTo(Qt.point(450, 260), true)
        wait(0)
        pointerTo(Qt.point(500, 300), true)
        win.release()
        mouseRelease(area, 200, 100)
        compare(Qt.point(win.x, win.y), Qt.point(300, 200))
        verify(!win.moving)
    }
}
