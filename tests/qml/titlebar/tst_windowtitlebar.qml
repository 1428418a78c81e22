import QtQuick
import QtQuick.Window
import QtTest

TestCase {
    id: testCase
    name: "WindowTitleBar"
    when: windowShown

    // The bar lives in a real window for its mouse events; the window it
    // moves is a stand-in that keeps what it is told, like a window under a
    // window manager that restores no size of its own.
    Window {
        id: host
        width: 1250
        height: 60
        visible: true
    }

    Component {
        id: fakeWindowComponent
        QtObject {
            property real x: 0
            property real y: 0
            property real width: 1250
            property real height: 736
            property int minimumWidth: 1250
            property int minimumHeight: 736
            property int visibility: Window.Windowed
            // What maximising covers: the screen less the desktop's panels.
            property rect workArea: Qt.rect(0, 0, 1920, 1080)
            property int systemMoves: 0
            function setGeometry(nx, ny, nw, nh) { x = nx; y = ny; width = nw; height = nh }
            function showMaximized() {
                visibility = Window.Maximized
                setGeometry(workArea.x, workArea.y, workArea.width, workArea.height)
            }
            function showNormal() { visibility = Window.Windowed }
            function startSystemMove() { systemMoves++; return true }
            function geometry() { return Qt.rect(x, y, width, height) }
        }
    }

    // The global cursor, as the "Resize" helper reports it.
    QtObject {
        id: cursor
        property point pos: Qt.point(0, 0)
        function getCursorPos() { return pos }
    }

    property var bar: null
    property var win: null

    function init() {
        failOnWarning(/^(?!This plugin does not support).*/)
        win = createTemporaryObject(fakeWindowComponent, testCase)
        var component = Qt.createComponent("qrc:/WindowTitleBar.qml")
        compare(component.status, Component.Ready, component.errorString())
        bar = createTemporaryObject(component, host.contentItem, {
            "width": 1250, "height": 24, "y": 6, "targetWindow": win, "cursorSource": cursor
        })
        verify(bar)
    }

    // A press on the bar at the global point, then a move to another, the
    // button held while the event loop turns.
    function dragBar(from, to) {
        cursor.pos = from
        mousePress(bar, 300, 12)
        cursor.pos = to
        mouseMove(bar, 310, 14, -1, Qt.LeftButton)
        wait(0)
        mouseRelease(bar, 310, 14)
    }

    function maximiseByDoubleClick() {
        mouseDoubleClickSequence(bar, 300, 12)
        compare(win.visibility, Window.Maximized)
    }

    // Pressed at the global press point while maximised and dragged to to,
    // the window is back at its normal size, the middle of its title bar under
    // the cursor, whole inside the area the maximised window covered.
    function test_dragOutOfMaximised_data() {
        return [
            { tag: "middle of the screen", normal: Qt.rect(100, 40, 1600, 1000), area: Qt.rect(0, 0, 1920, 1080),
              press: Qt.point(900, 20), to: Qt.point(910, 25), expected: Qt.rect(110, 5, 1600, 1000) },
            { tag: "near the left edge", normal: Qt.rect(100, 40, 1600, 1000), area: Qt.rect(0, 0, 1920, 1080),
              press: Qt.point(90, 18), to: Qt.point(100, 25), expected: Qt.rect(0, 7, 1600, 1000) },
            { tag: "near the right edge", normal: Qt.rect(100, 40, 1600, 1000), area: Qt.rect(0, 0, 1920, 1080),
              press: Qt.point(1890, 18), to: Qt.point(1900, 25), expected: Qt.rect(320, 7, 1600, 1000) },
            { tag: "below a panel", normal: Qt.rect(300, 200, 1250, 736), area: Qt.rect(0, 32, 1920, 1048),
              press: Qt.point(960, 50), to: Qt.point(1000, 40), expected: Qt.rect(375, 32, 1250, 736) },
            { tag: "second screen", normal: Qt.rect(2000, 100, 1250, 736), area: Qt.rect(1920, 0, 1280, 1024),
              press: Qt.point(2400, 15), to: Qt.point(2420, 20), expected: Qt.rect(1920, 5, 1250, 736) },
            { tag: "screen smaller than the window", normal: Qt.rect(0, 0, 1400, 900), area: Qt.rect(0, 0, 1366, 768),
              press: Qt.point(600, 15), to: Qt.point(620, 20), expected: Qt.rect(0, 0, 1400, 900) }
        ]
    }

    function test_dragOutOfMaximised(data) {
        win.workArea = data.area
        win.setGeometry(data.normal.x, data.normal.y, data.normal.width, data.normal.height)
        maximiseByDoubleClick()
        compare(win.geometry(), data.area)

        dragBar(data.press, data.to)
        compare(win.visibility, Window.Windowed)
        compare(win.geometry(), data.expected)
        // The pointer stays on the title bar, 6 to 30 pixels down the window,
        // when the window's height leaves room for it.
        if (data.expected.height <= data.area.height) {
            verify(data.to.x >= win.x && data.to.x < win.x + win.width, "cursor left of or right of the window")
            var grabbedAt = data.to.y - win.y
            verify(grabbedAt >= 6 && grabbedAt < 30, "cursor " + grabbedAt + " px down the window")
        }
    }

    // Maximising again after such a drag, then restoring, gives back the
    // normal size at the place the drag left the window.
    function test_maximiseAndRestoreKeepNormalGeometry() {
        win.setGeometry(100, 40, 1600, 1000)
        maximiseByDoubleClick()
        dragBar(Qt.point(900, 20), Qt.point(910, 25))
        compare(win.geometry(), Qt.rect(110, 5, 1600, 1000))

        maximiseByDoubleClick()
        compare(win.geometry(), Qt.rect(0, 0, 1920, 1080))
        mouseDoubleClickSequence(bar, 300, 12)
        compare(win.visibility, Window.Windowed)
        compare(win.geometry(), Qt.rect(110, 5, 1600, 1000))
    }

    // A window maximised by other means than the bar has no normal geometry
    // saved: a drag takes it out at its minimum size.
    function test_dragOutWithoutSavedGeometry() {
        win.showMaximized()
        dragBar(Qt.point(960, 15), Qt.point(970, 20))
        compare(win.geometry(), Qt.rect(345, 5, 1250, 736))
    }

    // A press, a slide and a release that reach the program in one event
    // turn (a tap on a touchpad) are over before anything could move: the
    // window manager is asked for no move, which would last until the next
    // click, and a maximised window stays maximised.
    function test_quickClickMovesNothing_data() {
        return [
            { tag: "normal window", maximised: false },
            { tag: "maximised window", maximised: true }
        ]
    }
    function test_quickClickMovesNothing(data) {
        win.setGeometry(100, 40, 1600, 1000)
        if (data.maximised)
            maximiseByDoubleClick()
        var before = win.geometry()
        cursor.pos = Qt.point(400, 60)
        mousePress(bar, 300, 12)
        cursor.pos = Qt.point(404, 61)
        mouseMove(bar, 304, 13, -1, Qt.LeftButton)
        mouseRelease(bar, 304, 13)
        wait(0)
        cursor.pos = Qt.point(600, 300)
        mouseMove(bar, 320, 20, -1, Qt.NoButton)
        wait(0)
        compare(win.systemMoves, 0)
        compare(win.visibility, data.maximised ? Window.Maximized : Window.Windowed)
        compare(win.geometry(), before)
    }

    // A normal window is handed to the window manager's move.
    function test_dragNormalWindowMovesBySystem() {
        win.setGeometry(100, 40, 1600, 1000)
        dragBar(Qt.point(400, 60), Qt.point(420, 70))
        compare(win.systemMoves, 1)
        compare(win.geometry(), Qt.rect(100, 40, 1600, 1000))
    }
}
