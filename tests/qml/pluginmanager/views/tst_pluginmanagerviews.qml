import QtQuick
import QtTest

// The parts of the plug-in manager window: the folder list's selection,
// removal and check boxes, the table's header sort and column widths, the
// search field, and the check marks that offer a plug-in for insertion (also
// across a device's configuration loaded while the window is open).
TestCase {
    id: testCase
    name: "PluginManagerViews"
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

    function test_folderSelectionAndRemoval() {
        var a = fixture.folder("a", [])
        var b = fixture.folder("b", [])
        var window = shown(true)
        window.pathModel.importPaths([{ scanPath: "C:/Program Files/Common Files/VST3", dirName: "VST3", isCheck: true },
                                      { scanPath: a, dirName: "A", isCheck: true },
                                      { scanPath: b, dirName: "B", isCheck: true }])
        var list = window.scanPanel.folderList
        waitForRendering(list)
        var remove = window.scanPanel.removeButton

        // A default folder can be neither selected nor removed.
        mouseClick(list.itemAtIndex(0))
        compare(window.selectedPathIndex, -1)
        verify(!remove.enabled)
        mouseClick(list.itemAtIndex(0), 20, 20, Qt.RightButton)
        compare(window.pathModel.count, 3)

        mouseClick(list.itemAtIndex(2), 120, 20)
        compare(window.selectedPathIndex, 2)
        verify(remove.enabled)
        mouseClick(list.itemAtIndex(1), 120, 20, Qt.RightButton)
        waitForRendering(list)
        compare(window.pathModel.count, 2)
        compare(window.pathModel.get(1).scanPath, b)
        // The selected row went down below the row count: no selection.
        compare(window.selectedPathIndex, -1)

        mouseClick(list.itemAtIndex(1), 120, 20)
        mouseClick(remove)
        compare(window.pathModel.count, 1)
        compare(window.selectedPathIndex, -1)
    }

    function test_checkBoxOfFolder() {
        var window = shown(true)
        window.pathModel.addPath(fixture.folder("c", []))
        var list = window.scanPanel.folderList
        waitForRendering(list)
        var box = findChild(list.itemAtIndex(0), "folderCheckBox")
        mouseClick(box)
        compare(window.pathModel.get(0).isCheck, false)
        mouseClick(box)
        compare(window.pathModel.get(0).isCheck, true)
    }

    function test_favouriteHeaderTwiceReturnsToName() {
        var folder = fixture.folder("h", ["gain", "multi"])
        configManager.savePluginManagerConfig([], catalogue(folder, "Multi B"))
        var window = shown(true)
        var f = findChild(window.catalogTable.header, "headerCell0")
        verify(f)
        mouseClick(f)
        compare(window.catalogModel.sortRole, 257)
        compare(window.catalogTable.selectedColumn, 0)
        tryVerify(function () { return window.catalogModel.get(0).vstName === "Multi B" })
        mouseClick(f)
        compare(window.catalogModel.sortRole, 258)
        compare(window.catalogModel.sortAscending, true)
        compare(window.catalogTable.selectedColumn, -1)

        var name = findChild(window.catalogTable.header, "headerCell1")
        mouseClick(name)
        compare(window.catalogModel.sortAscending, false)
        tryVerify(function () { return window.catalogModel.get(0).vstName === "Multi B" })
    }

    function test_searchFiltersAfterAPause() {
        var folder = fixture.folder("s", ["gain", "multi"])
        configManager.savePluginManagerConfig([], catalogue(folder, ""))
        var window = shown(true)
        var field = window.searchField
        mouseClick(field)
        // When each key went in, and when the filter changed: a change comes
        // only after a pause from the key before it, never on the key itself.
        // A key was surely pressed before a change when its click had ended;
        // from its start a change is at least the pause away (a little
        // less for the timer's coarse ticks). A busy machine may make the
        // pause between the keys, then each key filters.
        var keys = []
        var applied = []
        var note = function () { applied.push({ text: window.catalogModel.filterText, at: Date.now() }) }
        window.catalogModel.filterTextChanged.connect(note)
        // The filter also reads the file's path, whose temporary folders
        // have random letters and digits in their names: a blank keeps them
        // from ever matching.
        var typed = [Qt.Key_I, Qt.Key_Space, Qt.Key_B]
        for (var key of typed) {
            var started = Date.now()
            keyClick(key)
            keys.push({ started: started, ended: Date.now() })
        }
        tryCompare(window.catalogModel, "filterText", "i b", 10000)
        window.catalogModel.filterTextChanged.disconnect(note)
        verify(applied.length >= 1 && applied.length <= typed.length, JSON.stringify(applied))
        for (var change of applied) {
            var before = keys.filter(function (k) { return k.ended < change.at })
            var from = before.length > 0 ? before[before.length - 1].started : keys[0].started
            verify(change.at - from >= 150, "filtered \"" + change.text + "\" " + (change.at - from) + " ms after a key")
        }
        compare(applied[applied.length - 1].text, "i b")
        compare(window.catalogModel.count, 1)
        compare(window.catalogModel.get(0).vstName, "Multi B")
        compare(item(window, "pluginCountText").text, "1 / 3 Plugins")
        // A press in the table takes the focus from the field.
        mouseClick(window.catalogTable, 40, 200)
        verify(!field.activeFocus)
    }

    function test_rowClickOffersPluginForInsertion() {
        var folder = fixture.folder("r", ["gain", "multi"])
        configManager.savePluginManagerConfig([], catalogue(folder, ""))
        var window = shown(true)
        var body = window.catalogTable.body
        waitForRendering(body)
        compare(item(window, "pluginCountText").text, "3 Plugins")
        mouseClick(body.itemAtIndex(1), 60, 10)
        compare(window.catalogModel.get(1).isFavorite, true)
        compare(fixture.offeredNames(), ["Multi A"])
        mouseClick(body.itemAtIndex(2), 60, 10)
        compare(fixture.offeredNames(), ["Multi A", "Multi B"])
        mouseClick(body.itemAtIndex(1), 60, 10)
        compare(fixture.offeredNames(), ["Multi B"])
        compare(window.catalogModel.get(1).isFavorite, false)
    }

    // A tick is saved only when the window hides; an interface connected
    // meanwhile rebuilds the offered list from the window's choice.
    function test_tickSurvivesDeviceReload() {
        var folder = fixture.folder("t", ["gain", "multi"])
        configManager.savePluginManagerConfig([], catalogue(folder, "Multi B"))
        var window = shown(true)
        var body = window.catalogTable.body
        waitForRendering(body)
        mouseClick(body.itemAtIndex(0), 60, 10)
        compare(fixture.offeredNames(), ["Multi B", "Gain"])
        rebuilt.clear()
        verify(fixture.loadDeviceConfig("KT40 Live"))
        rebuilt.wait(5000)
        compare(fixture.offeredNames(), ["Gain", "Multi B"])
        compare(configManager.loadPluginManagerConfig().catalogPlugins[0].isFavorite, false) // not saved yet
    }

    SignalSpy {
        id: rebuilt
        target: vstManager
        signalName: "vstListInited"
    }

    function test_columnWidensByDragging() {
        var window = shown(true)
        var cell = findChild(window.catalogTable.header, "headerCell1")
        var handle = findChild(cell, "resizeHandle")
        verify(handle)
        var before = window.headerModel.get(1).columnWidth
        mousePress(handle, 4, 10)
        mouseMove(handle, 44, 10)
        mouseRelease(handle, 44, 10)
        verify(window.headerModel.get(1).columnWidth > before)
        waitForRendering(window.catalogTable) // the header row lays its cells out anew
        mousePress(handle, 4, 10)
        mouseMove(handle, -150, 10)
        mouseRelease(handle, -150, 10)
        compare(window.headerModel.get(1).columnWidth, 76) // its minimum
    }
}
