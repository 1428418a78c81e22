import QtQuick
import QtTest

// The plug-in manager window with the program's models: its saved state
// loaded once and saved on hiding or closing, how it opens and where, a
// device loss, and a scan of a folder of test plug-ins through its button
// (which says so when no folder is checked).
TestCase {
    id: testCase
    name: "PluginManagerWindow"
    when: windowShown
    width: 200
    height: 200

    property var component: Qt.createComponent("qrc:/PluginManagerPopup.qml")

    function init() {
        fixture.reset()
    }

    function catalogue(folder, favouriteName) {
        var list = []
        var names = [["Gain", "gain"], ["Multi A", "multi"], ["Multi B", "multi"]]
        for (var i = 0; i < names.length; ++i) {
            list.push({ vstName: names[i][0], vstFilePath: folder + "/" + names[i][1] + ".pbx",
                        fileName: names[i][1] + ".pbx", vendor: "ToneBench Test", format: "PBX", bitsType: 2,
                        isFavorite: names[i][0] === favouriteName })
        }
        return list
    }

    function createWindow() {
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase)
        verify(window)
        return window
    }

    function shown(fromMenuBar) {
        var window = createWindow()
        window.showWindow(0, 0, fromMenuBar, null)
        tryVerify(function () { return window.visible })
        waitForRendering(window.contentItem)
        return window
    }

    function item(window, name) {
        var found = findChild(window.contentItem, name)
        verify(found, name)
        return found
    }

    function visibleNames(window) {
        var names = []
        for (var i = 0; i < window.catalogModel.count; ++i)
            names.push(window.catalogModel.get(i).vstName)
        return names
    }

    function test_loadsSavedStateOnce() {
        var folder = fixture.folder("saved", ["gain", "multi"])
        configManager.savePluginManagerConfig([{ scanPath: folder, dirName: "Saved", isCheck: true },
                                               { scanPath: "/gone", dirName: "", isCheck: false }],
                                              catalogue(folder, "Multi B"))
        var window = createWindow()
        verify(window.pluginManagerStateLoaded)
        compare(window.pathModel.count, 2)
        compare(window.pathModel.get(0).dirName, "Saved")
        compare(window.catalogModel.count, 3)
        compare(fixture.offeredNames(), ["Multi B"])

        // Later shows keep what is in memory.
        configManager.savePluginManagerConfig([], [])
        window.showWindow(0, 0, true, null)
        compare(window.pathModel.count, 2)
        compare(window.catalogModel.count, 3)
    }

    function test_defaultFoldersWithoutSavedState() {
        var window = createWindow()
        compare(window.pathModel.count, 0)
        compare(item(window, "emptyText").visible, true)
        compare(item(window, "emptyText").text, "No matching plugins found")

        var user = fixture.userPluginFolder()
        var second = createWindow()
        compare(second.pathModel.count, 1)
        compare(second.pathModel.get(0).scanPath, user)
        compare(second.pathModel.get(0).dirName, "VST3")
    }

    function test_savesWhenHiddenOrClosed_data() {
        return [{ tag: "hide", close: false }, { tag: "close button", close: true }]
    }

    function test_savesWhenHiddenOrClosed(data) {
        var folder = fixture.folder("hidden", ["gain"])
        var window = shown(true)
        window.pathModel.addPath(folder)
        window.catalogModel.appendScannedPlugin("Gain", folder + "/gain.pbx", "gain.pbx", "", "PBX", 2)
        if (data.close)
            mouseClick(item(window, "pluginManagerClose"))
        else
            window.hide()
        // The window reports being hidden a moment later.
        tryVerify(function () { return fixture.configExists() })
        tryVerify(function () { return !window.visible })
        var saved = configManager.loadPluginManagerConfig()
        compare(saved.scanPaths.length, 1)
        compare(saved.scanPaths[0].scanPath, folder)
        compare(saved.catalogPlugins.length, 1)
        compare(saved.catalogPlugins[0].vstName, "Gain")
    }

    function test_nothingSavedBeforeLoad() {
        var window = createWindow()
        window.pluginManagerStateLoaded = false
        window.savePluginManagerState()
        verify(!fixture.configExists())
    }

    function test_folderPanelFollowsOpener_data() {
        return [{ tag: "menu bar", fromMenuBar: true, panel: true },
                { tag: "insert popup", fromMenuBar: false, panel: false }]
    }

    function test_folderPanelFollowsOpener(data) {
        var window = shown(data.fromMenuBar)
        compare(window.leftScanPanelVisible, data.panel)
        compare(item(window, "scanPanelToggle").visible, true)
        compare(window.scanPanel.visible, data.panel)
        mouseClick(item(window, "scanPanelToggle"), 4, 4)
        compare(window.leftScanPanelVisible, !data.panel)
    }

    function test_placedInsideTheScreen_data() {
        return [{ tag: "far left and up", x: -5000, y: -5000 },
                { tag: "far right and down", x: 5000, y: 5000 },
                { tag: "given", x: 0, y: 0 }]
    }

    function test_placedInsideTheScreen(data) {
        var window = createWindow()
        window.showWindow(data.x, data.y, false, null)
        var area = window.availableArea(window.screen)
        // Either it fits, or on a screen smaller than the window it sticks
        // to the top-left corner of the available area.
        verify(window.x >= area.x && window.y >= area.y)
        verify(window.x + window.width <= area.x + area.width || window.x === area.x)
        verify(window.y + window.height <= area.y + area.height || window.y === area.y)
    }

    function test_visibleWindowIsNotMoved() {
        var window = shown(true)
        var x = window.x
        var y = window.y
        window.showWindow(x + 300, y + 200, true, null)
        compare(window.x, x)
        compare(window.y, y)
    }

    // The global cursor, as the "Resize" helper reports it.
    QtObject {
        id: cursor
        property point pos: Qt.point(0, 0)
        function getCursorPos() { return pos }
    }

    // The title bar moves the window with the pointer while the button is
    // held, no further than the screen's available area allows (the test
    // screen is narrower than the window, which keeps to its left edge); a
    // tap, its press and release in one event turn, moves nothing.
    function test_titleBarDrag_data() {
        return [
            { tag: "tap", drag: false, to: Qt.point(250, 120), expected: Qt.point(0, 0) },
            { tag: "drag", drag: true, to: Qt.point(250, 120), expected: Qt.point(0, 100) },
            { tag: "drag past the bottom", drag: true, to: Qt.point(250, 700), expected: Qt.point(0, 166) }
        ]
    }
    function test_titleBarDrag(data) {
        var window = shown(true)
        compare(Qt.point(window.x, window.y), Qt.point(0, 0))
        verify(window.availableArea(window.screen).height === 800)
        var area = item(window, "pluginManagerDragArea")
        area.cursorSource = cursor
        cursor.pos = Qt.point(200, 20)
        mousePress(area, 200, 20)
        if (!data.drag)
            mouseRelease(area, 200, 20)
        wait(0)
        cursor.pos = Qt.point(205, 22)
        mouseMove(area, 205, 22, -1, data.drag ? Qt.LeftButton : Qt.NoButton)
        wait(0)
        cursor.pos = data.to
        mouseMove(area, data.to.x, data.to.y, -1, data.drag ? Qt.LeftButton : Qt.NoButton)
        if (data.drag)
            mouseRelease(area, data.to.x, data.to.y)
        compare(Qt.point(window.x, window.y), data.expected)

        // Released, the window stays where it is.
        cursor.pos = Qt.point(400, 400)
        mouseMove(area, 400, 400, -1, Qt.NoButton)
        wait(0)
        compare(Qt.point(window.x, window.y), data.expected)
    }

    function test_deviceLossHidesTheWindow() {
        var window = shown(true)
        vstManager.closeAllVstPopups("In 1")
        verify(window.visible)
        vstManager.closeAllVstPopups("")
        tryVerify(function () { return !window.visible })
    }

    // With no folder checked "Start scan" starts nothing and says so;
    // checked, the same button scans and says nothing.
    function test_startScanWithNoFolderChecked() {
        var folder = fixture.folder("unchecked", ["gain"])
        var window = shown(true)
        window.pathModel.addPath(folder)
        window.pathModel.setPathChecked(0, false)
        var message = item(window, "scanMessage")
        verify(!message.visible)
        ignoreWarning("[ScanPathListModel] no checked scan paths")
        mouseClick(window.scanPanel.scanButton)
        verify(!window.pathModel.scanState)
        verify(message.visible)
        compare(message.messageType, "remind")
        compare(message.messageText, "No folder is checked. Check a folder to scan.")

        message.closeMessage()
        window.pathModel.setPathChecked(0, true)
        mouseClick(window.scanPanel.scanButton)
        verify(window.pathModel.scanState)
        verify(!message.visible)
        tryVerify(function () { return !window.pathModel.scanState }, 30000)
        tryCompare(window.catalogModel, "count", 1)
    }

    function test_scanFromTheWindow() {
        var folder = fixture.folder("scan me", ["gain", "multi"])
        var window = shown(true)
        window.pathModel.addPath(folder)
        var button = window.scanPanel.scanButton
        mouseClick(button)
        verify(window.pathModel.scanState)
        tryVerify(function () { return !window.pathModel.scanState }, 30000)
        tryCompare(window.catalogModel, "count", 3)
        compare(visibleNames(window), ["Gain", "Multi A", "Multi B"])
        compare(item(window, "pluginCountText").text, "3 Plugins")
        verify(!item(window, "emptyText").visible)
    }

    function test_scanNamesThePluginItWentOnWithout() {
        var folder = fixture.folder("with a crash", ["gain", "crash", "multi"])
        var window = shown(true)
        window.pathModel.addPath(folder)
        var skipped = item(window, "skippedPluginsText")
        verify(!skipped.visible)
        mouseClick(window.scanPanel.scanButton)
        tryVerify(function () { return !window.pathModel.scanState }, 30000)
        // Every other plug-in was found; the one that took its worker down is named.
        tryCompare(window.catalogModel, "count", 3)
        compare(visibleNames(window), ["Gain", "Multi A", "Multi B"])
        verify(skipped.visible)
        compare(window.pathModel.skippedPlugins, [folder + "/crash.pbx"])
        compare(skipped.text, "Skipped, it stopped the scan: crash.pbx")
    }
}
