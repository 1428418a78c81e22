import QtQuick
import QtTest

// The insert popup of "In 1" over its real model: rows from the plug-in
// manager (one failed, one switched on), clicks that switch rows and the
// failed one that ignores them, dragging, the row menu, removing, the
// editor, closing requests, placement, the preview bar and its waveform.
TestCase {
    id: testCase
    name: "VstPopup"
    when: windowShown
    width: 200
    height: 200

    property var component: Qt.createComponent("qrc:/VstPopup.qml")
    property var levelComponent: Qt.createComponent("qrc:/RecorderLevel.qml")
    property var keys: []

    function init() {
        fixture.reset()
        keys = fixture.offer(["Gain", "Crash", "Other"], "Crash")
        fixture.select("In 1", [keys[0], keys[1]])
    }

    function shown(channel) {
        compare(component.status, Component.Ready, component.errorString())
        var popup = createTemporaryObject(component, testCase,
                                          { inputDevice: channel || "In 1", deviceType: "KT40 Live" })
        verify(popup)
        popup.showWindow(100, 100)
        tryVerify(function () { return popup.visible })
        waitForRendering(popup.contentItem)
        return popup
    }

    function rowItem(popup, row) {
        var item = popup.listView.itemAtIndex(row)
        verify(item, "row " + row)
        return item
    }

    function names(popup) {
        var out = []
        for (var i = 0; i < popup.listModel.count; ++i)
            out.push(popup.listModel.get(i).vstName)
        return out
    }

    function states(popup) {
        var out = []
        for (var i = 0; i < popup.listModel.count; ++i)
            out.push(popup.listModel.get(i).vstState)
        return out
    }

    function test_rowsFromTheManager() {
        var popup = shown()
        compare(names(popup), ["Gain", "Crash", "Other"])
        // The failed plug-in stays out although the channel had it on.
        compare(states(popup), [1, -1, 0])
        verify(popup.isActive)
        verify(findChild(rowItem(popup, 1), "failedIcon").visible)
        verify(!findChild(rowItem(popup, 0), "failedIcon").visible)
        verify(findChild(rowItem(popup, 0), "stateSwitch").on)
        verify(!findChild(popup.contentItem, "emptyState").visible)
    }

    function test_clickSwitchesAndTheFailedRowIgnoresIt() {
        var popup = shown()
        mouseClick(rowItem(popup, 2), 60, 18)
        compare(states(popup), [1, -1, 1])
        compare(fixture.savedSelection("KT40 Live", "In 1"), [keys[0], keys[2]])
        mouseClick(rowItem(popup, 1), 60, 18)
        compare(states(popup), [1, -1, 1])
        mouseClick(rowItem(popup, 0), 60, 18)
        compare(states(popup), [0, -1, 1])
        compare(fixture.savedSelection("KT40 Live", "In 1"), [keys[2]])
    }

    function test_dragMovesStepByStepWithoutSwitching() {
        var popup = shown()
        var list = popup.listView
        mousePress(list, 60, 18)
        mouseMove(list, 60, 18 + 38)
        compare(names(popup), ["Crash", "Gain", "Other"])
        wait(300) // the rows settle at their new places
        mouseMove(list, 60, 18 + 2 * 38)
        compare(names(popup), ["Crash", "Other", "Gain"])
        wait(300)
        // Released on the dragged row: no switch.
        mouseRelease(list, 60, 18 + 2 * 38)
        compare(states(popup), [-1, 0, 1])
        compare(popup.listView.dragIndex, -1)
    }

    function test_rowMenuMovesAndKnowsTheEnds() {
        var popup = shown()
        popup.toggleRowMenu(0, rowItem(popup, 0).moreButton)
        tryVerify(function () { return popup.rowMenu.visible })
        verify(!popup.rowMenu.canMoveUp)
        verify(popup.rowMenu.canMoveDown)
        popup.menuAction("down")
        compare(names(popup), ["Crash", "Gain", "Other"])
        verify(!popup.rowMenu.visible)

        popup.toggleRowMenu(2, rowItem(popup, 2).moreButton)
        verify(popup.rowMenu.canMoveUp)
        verify(!popup.rowMenu.canMoveDown)
        popup.menuAction("up")
        compare(names(popup), ["Crash", "Other", "Gain"])
        // A second click on the same button hides the menu.
        popup.toggleRowMenu(1, rowItem(popup, 1).moreButton)
        verify(popup.rowMenu.visible)
        popup.toggleRowMenu(1, rowItem(popup, 1).moreButton)
        verify(!popup.rowMenu.visible)
    }

    function test_removeSlidesOutThenRemovesEverywhere() {
        var popup = shown()
        var other = shown("In 2")
        popup.toggleRowMenu(0, rowItem(popup, 0).moreButton)
        popup.menuAction("remove")
        compare(popup.listModel.count, 3)
        tryCompare(popup.listModel, "count", 2, 2000)
        compare(names(popup), ["Crash", "Other"])
        compare(names(other), ["Crash", "Other"])
        compare(fixture.offeredNames(), ["Crash", "Other"])
        verify(!popup.isActive)
    }

    function test_removeFollowsItsPluginWhenRowsChange() {
        var popup = shown()
        popup.toggleRowMenu(2, rowItem(popup, 2).moreButton)
        popup.menuAction("remove")
        // Rows move before the timer fires: "Other" is removed, not row 2.
        popup.listModel.move(2, 0)
        tryCompare(popup.listModel, "count", 2, 2000)
        compare(names(popup), ["Gain", "Crash"])
    }

    function test_viewDetailsOpensTheEditorAndKeepsThePopup() {
        var popup = shown()
        popup.toggleRowMenu(2, rowItem(popup, 2).moreButton)
        popup.menuAction("details")
        verify(popup._suppressClose)
        verify(!(popup.flags & Qt.WindowStaysOnTopHint))
        compare(popup.listModel.get(2).vstView, true)
        verify(fixture.editorOpen())
        tryVerify(function () { return !popup._suppressClose })
        verify(popup.flags & Qt.WindowStaysOnTopHint)
        verify(popup.visible)
    }

    function test_closeRequests_data() {
        return [
            { tag: "another channel's popup opens", name: "In 2", hidden: true },
            { tag: "this channel's own", name: "In 1", hidden: false },
            { tag: "device lost", name: "", hidden: true }
        ]
    }

    function test_closeRequests(data) {
        var popup = shown()
        vstManager.closeAllVstPopups(data.name)
        compare(popup.visible, !data.hidden)
    }

    function test_addPluginsOpensTheManagerBesideIt() {
        var popup = shown()
        mouseClick(findChild(popup.contentItem, "addPlugins"), 10, 10)
        compare(mainWindow.lastCall[0], false)
        compare(mainWindow.lastCall[1], popup.x + 24)
        compare(mainWindow.lastCall[2], popup.y + 24)
        compare(mainWindow.lastCall[3], popup)
        verify(!(popup.flags & Qt.WindowStaysOnTopHint))
        popup.suppressStayOnTop(false)
        verify(popup.flags & Qt.WindowStaysOnTopHint)
    }

    function test_clampToArea_data() {
        return [
            { tag: "inside", x: 50, y: 60, ex: 50, ey: 60 },
            { tag: "past the right and bottom", x: 900, y: 900, ex: 600, ey: 582 },
            { tag: "past the left and top", x: -30, y: -5, ex: 0, ey: 0 },
            { tag: "not a number", x: NaN, y: 10, ex: NaN, ey: 10 }
        ]
    }

    function test_clampToArea(data) {
        var popup = shown()
        var p = popup.clampToArea(data.x, data.y, 0, 0, 1000, 1000, 400, 418)
        if (isNaN(data.ex))
            verify(isNaN(p.x))
        else
            compare(p.x, data.ex)
        compare(p.y, data.ey)
        // A window larger than the area keeps its left and top edge inside.
        var big = popup.clampToArea(100, 100, 10, 20, 300, 300, 400, 418)
        compare(big.x, 10)
        compare(big.y, 20)
    }

    function test_showWindowStaysOnTheScreen() {
        var popup = shown()
        popup.showWindow(100000, 100000)
        var s = popup.screen
        verify(popup.x + popup.width <= s.virtualX + s.width)
        verify(popup.y + popup.height <= s.virtualY + s.height)
        verify(popup.x >= s.virtualX && popup.y >= s.virtualY)
    }

    function test_emptyList() {
        fixture.offer([])
        var popup = shown()
        compare(popup.listModel.count, 0)
        verify(findChild(popup.contentItem, "emptyState").visible)
    }

    function test_previewBar() {
        var popup = shown()
        var play = findChild(popup.contentItem, "playButton")
        var time = findChild(popup.contentItem, "timeText")
        verify(!play.enabled)
        compare(time.text, "00'00''")
        fixture.writeTake("In 1", 65)
        popup.deviceType = "KT40 Lite" // bound again: the take is found
        verify(popup.listModel.hasRecording)
        verify(play.enabled)
        compare(time.text, "01'05''")
        compare(play.imageSrc, "qrc:/res/stop_enable.png")
    }

    function level(model) {
        compare(levelComponent.status, Component.Ready, levelComponent.errorString())
        return createTemporaryObject(levelComponent, testCase, { listModel: model, width: 120, height: 40 })
    }

    function test_displayTime_data() {
        return [
            { tag: "idle with a take", recording: false, playing: false, rec: 65000, dur: 0, progress: 0, text: "01'05''" },
            { tag: "idle, only a play length", recording: false, playing: false, rec: 0, dur: 3000, progress: 0, text: "00'03''" },
            { tag: "recording", recording: true, playing: false, rec: 599999, dur: 1000, progress: 0, text: "09'59''" },
            { tag: "playing counts up", recording: false, playing: true, rec: 65000, dur: 65000, progress: 0.5, text: "00'32''" },
            { tag: "nothing", recording: false, playing: false, rec: 0, dur: 0, progress: 0, text: "00'00''" }
        ]
    }

    function test_displayTime(data) {
        var stub = { isRecording: data.recording, isPlaying: data.playing, recordDuration: data.rec,
                     playDuration: data.dur, playProgress: data.progress, waveformData: [] }
        compare(level(stub).formatTime(), data.text)
        compare(level(null).displayMs, 0)
    }

    function test_waveformBars() {
        var l = level(null)
        var empty = l.bars([], 120, 40)
        compare(empty.length, 1)
        compare(empty[0].y, 20)
        compare(empty[0].width, 120)
        // After the first tick: 59 minimal bars and the first peak at the right end.
        var values = []
        for (var i = 0; i < 59; ++i)
            values.push(0)
        values.push(1)
        var bars = l.bars(values, 120, 40)
        compare(bars.length, 60)
        compare(bars[0].x, 1)
        compare(bars[0].height, 1)
        compare(bars[59].x, 119)
        compare(bars[59].height, 36)
        compare(bars[59].y, 2)
        compare(l.bars([2.5], 120, 100)[0].height, 38)
    }
}
