import QtQuick
import QtQuick.Window
import QtTest

TestCase {
    id: testCase
    name: "AppUpdatePopup"

    Component {
        id: managerComponent
        MockVersionManager {}
    }

    // Any warning fails, except the offscreen platform's notes on what it
    // cannot do with windows (the program runs on xcb).
    function init() {
        failOnWarning(/^(?!This plugin does not support).*/)
    }

    function makeManager(properties) {
        var manager = createTemporaryObject(managerComponent, testCase, properties || {})
        verify(manager)
        return manager
    }

    // As the About entry makes it: the manager given at creation.
    function makePopup(manager) {
        var component = Qt.createComponent("qrc:/AppUpdatePopup.qml")
        compare(component.status, Component.Ready, component.errorString())
        var popup = manager ? createTemporaryObject(component, testCase, {"appVersionManager": manager})
                            : createTemporaryObject(component, testCase)
        verify(popup)
        return popup
    }

    function child(window, name) {
        var found = findChild(window.contentItem, name)
        verify(found, name)
        return found
    }

    function shown(popup) {
        popup.show()
        tryVerify(function () { return popup.visible })
        return popup
    }

    function clickUpdate(popup) {
        shown(popup)
        mouseClick(child(popup, "updateButton"))
    }

    function test_layoutAndSizeFollowOffer() {
        var manager = makeManager()
        var popup = makePopup(manager)
        compare(popup.width, 580)
        compare(popup.height, 400)
        verify(child(popup, "splashLayout").visible)
        verify(!child(popup, "updateLayout").visible)
        compare(child(popup, "splashVersion").text, "Version: 1.2.8")

        manager.showUpdateLayout = true
        compare(popup.width, 512)
        compare(popup.height, 426)
        verify(child(popup, "updateLayout").visible)
        verify(!child(popup, "splashLayout").visible)
        compare(child(popup, "updatedVersionText").text, "Updated Version: 1.2.9")
        compare(child(popup, "currentVersionText").text, "Current Version:  1.2.8")
    }

    function test_mirrorsCopiedWhenManagerArrives() {
        var popup = makePopup(null)
        compare(popup.currentVersion, "V1.0.0")
        compare(popup.updatedVersion, "1.0.0")
        var manager = makeManager({"showUpdateLayout": true, "latestVersion": "2.0.0", "isLanguageEnglish": false})
        popup.appVersionManager = manager
        compare(popup.currentVersion, "1.2.8")
        compare(popup.updatedVersion, "2.0.0")
        verify(popup.showUpdateLayout)
        verify(!popup.isLanguageEnglish)
        manager.updateDescription = "later notes"
        compare(popup.updateDescription, "later notes")
    }

    function test_notesShownAsPlainText() {
        var markup = "<b>bold</b><img src=\"http://tracker.example/x.png\"> & more"
        var manager = makeManager({"showUpdateLayout": true, "updateDescription": markup})
        var popup = shown(makePopup(manager))
        var notes = child(popup, "notesText")
        compare(notes.text, markup)
        compare(notes.textFormat, Text.PlainText)
    }

    function test_updateDisabledOffline() {
        var manager = makeManager({"showUpdateLayout": true, "networkAvailable": false})
        var popup = makePopup(manager)
        var clicked = 0
        popup.upgradeClicked.connect(function () { clicked++ })
        var button = child(popup, "updateButton")
        verify(!button.enabled)
        compare(String(button.color), "#30313c")
        clickUpdate(popup)
        compare(clicked, 0)
        compare(manager.startCount, 0)
        compare(popup.downloadProgressWindow, null)

        manager.networkAvailable = true
        verify(button.enabled)
    }

    function test_updateStartsDownloadInWindow() {
        var manager = makeManager({"showUpdateLayout": true})
        var popup = makePopup(manager)
        var clicked = 0
        popup.upgradeClicked.connect(function () { clicked++ })
        clickUpdate(popup)
        compare(clicked, 1)
        compare(manager.startCount, 1)
        var window = popup.downloadProgressWindow
        verify(window)
        verify(window.visible)
        verify(!popup.visible)
        compare(window.appVersionManager, manager)

        manager.downloadProgress = 0.5
        compare(window.downloadProgress, 0.5)
        manager.downloadFinished()
        compare(manager.installCount, 1)
    }

    function test_updateWhileDownloadingOnlyShowsWindow() {
        var manager = makeManager({"showUpdateLayout": true})
        var popup = makePopup(manager)
        clickUpdate(popup)
        var window = popup.downloadProgressWindow
        window.hide()

        clickUpdate(popup)
        compare(manager.startCount, 1)
        compare(popup.downloadProgressWindow, window)
        verify(window.visible)

        // The first window made while a download already runs is wired too.
        var other = makePopup(manager)
        clickUpdate(other)
        compare(manager.startCount, 1)
        verify(other.downloadProgressWindow)
        manager.downloadProgress = 0.25
        compare(other.downloadProgressWindow.downloadProgress, 0.25)
    }

    function failureShown(window, message) {
        verify(window.visible)
        verify(window.failed)
        compare(child(window, "statusText").text, message)
        verify(child(window, "errorIcon").visible)
        verify(!child(window, "ringArc").visible)
        verify(!child(window, "hintText").visible)
    }

    // The failure stays on screen in the download window, also when the
    // window was minimised; after closing it, Update starts a new download
    // in it with the ring back.
    function test_errorShownInWindowThenUpdateStartsAgain_data() {
        return [
            {tag: "shown", minimised: false, message: "Network exception. Please try again later."},
            {tag: "minimised", minimised: true, message: "下载失败。"},
        ]
    }

    function test_errorShownInWindowThenUpdateStartsAgain(data) {
        var manager = makeManager({"showUpdateLayout": true})
        var popup = makePopup(manager)
        clickUpdate(popup)
        var window = popup.downloadProgressWindow
        verify(window)
        tryVerify(function () { return window.visible })
        if (data.minimised) {
            window.showMinimized()
            tryCompare(window, "visibility", Window.Minimized)
        }
        manager.isDownloading = false
        manager.downloadError(data.message)
        compare(popup.downloadProgressWindow, window)
        tryVerify(function () { return window.visibility !== Window.Minimized })
        failureShown(window, data.message)

        mouseClick(child(window, "closeButton"))
        compare(manager.stopCount, 0)
        verify(!window.visible)

        clickUpdate(popup)
        compare(manager.startCount, 2)
        compare(popup.downloadProgressWindow, window)
        verify(window.visible)
        verify(!window.failed)
        compare(child(window, "statusText").text, "Installing...")
        tryVerify(function () { return child(window, "ringArc").visible })
        verify(!child(window, "errorIcon").visible)
        manager.downloadFinished()
        compare(manager.installCount, 1)
    }

    // A download that ends inside startDownload() still leaves the right
    // window: a refusal shows its message in it, a package already here is
    // installed.
    function test_downloadEndingAtOnce_data() {
        return [
            {tag: "refused", behaviour: "error", failure: "Network unavailable", installs: 0},
            {tag: "package of this run", behaviour: "finished", failure: "", installs: 1},
        ]
    }

    function test_downloadEndingAtOnce(data) {
        var manager = makeManager({"showUpdateLayout": true, "startBehaviour": data.behaviour})
        var popup = makePopup(manager)
        clickUpdate(popup)
        compare(manager.startCount, 1)
        compare(manager.installCount, data.installs)
        var window = popup.downloadProgressWindow
        verify(window)
        compare(window.errorText, data.failure)
        if (data.failure !== "")
            failureShown(window, data.failure)
    }

    // Wherever the popup was, the download window opens in the middle of the
    // main window, also when it is shown again after the main window moved.
    function test_downloadWindowCentredOnMainWindow() {
        var main = createTemporaryQmlObject(
            "import QtQuick; import QtQuick.Window; Window { x: 100; y: 50; width: 1001; height: 700 }", testCase)
        var manager = makeManager({"showUpdateLayout": true})
        var component = Qt.createComponent("qrc:/AppUpdatePopup.qml")
        var popup = createTemporaryObject(component, testCase,
                                          {"appVersionManager": manager, "transientParent": main, "x": 0, "y": 0})
        main.show()
        clickUpdate(popup)
        var window = popup.downloadProgressWindow
        tryCompare(window, "x", 100 + 300)   // (1001 - 400) / 2, rounded down
        tryCompare(window, "y", 50 + 267)    // (700 - 166) / 2
        window.hide()

        main.x = 20
        main.y = 30
        main.width = 800
        main.height = 600
        clickUpdate(popup)
        tryCompare(window, "x", 20 + 200)
        tryCompare(window, "y", 30 + 217)
    }

    // Closing the window cancels the download; Update shows the same window
    // again, and it follows the new download to its end.
    function test_reopenedWindowFollowsNewDownload() {
        var manager = makeManager({"showUpdateLayout": true})
        var popup = makePopup(manager)
        clickUpdate(popup)
        var window = popup.downloadProgressWindow
        manager.downloadProgress = 0.4
        mouseClick(findChild(window.contentItem, "closeButton"))
        compare(manager.stopCount, 1)
        verify(!window.visible)

        clickUpdate(popup)
        compare(manager.startCount, 2)
        compare(popup.downloadProgressWindow, window)
        verify(window.visible)
        compare(window.downloadProgress, 0)
        manager.downloadProgress = 0.7
        compare(window.downloadProgress, 0.7)
        manager.downloadFinished()
        compare(manager.installCount, 1)
    }

    function test_languageChangeAsksForCheck() {
        var manager = makeManager()
        var popup = makePopup(manager)
        manager.isLanguageEnglish = false
        compare(manager.checkCount, 1)
        compare(popup.isLanguageEnglish, false)
    }

    function test_destroyedPopupLeavesNothingBehind() {
        var manager = makeManager({"showUpdateLayout": true})
        var component = Qt.createComponent("qrc:/AppUpdatePopup.qml")
        var popup = component.createObject(testCase, {"appVersionManager": manager})
        clickUpdate(popup)
        var window = popup.downloadProgressWindow
        verify(window.visible)
        popup.destroy()
        tryVerify(function () { return !window || !window.visible }, 5000)
        wait(0)
        manager.downloadFinished()
        manager.isLanguageEnglish = false
        compare(manager.installCount, 0)
        compare(manager.checkCount, 0)
    }
}
