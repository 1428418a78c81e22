import QtQuick
import QtQuick.Window
import QtTest

TestCase {
    id: testCase
    name: "DownloadFailureOnScreen"

    // QML must not warn; the manager's own log lines are expected.
    function init() {
        failOnWarning(/^(?!This plugin does not support|\[AppVersionManager\]).*/)
    }

    function child(window, name) {
        var found = findChild(window.contentItem, name)
        verify(found, name)
        return found
    }

    // Update is clicked; the ring runs until the transfer is refused, then
    // the download window shows the message in its place, and nothing of the
    // package is left on disk.
    function test_refusedDownloadShownInWindow_data() {
        return [
            {tag: "package server stalls", fault: "stall", message: "Network exception. Please try again later."},
            {tag: "redirect to another port", fault: "other port", message: "Download failed."},
        ]
    }

    function test_refusedDownloadShownInWindow(data) {
        verify(updateRig, "the servers did not start")
        var manager = updateRig.prepare(data.fault)
        verify(manager, "no update information")
        verify(manager.showUpdateLayout)
        var component = Qt.createComponent("qrc:/AppUpdatePopup.qml")
        compare(component.status, Component.Ready, component.errorString())
        var popup = createTemporaryObject(component, testCase, {"appVersionManager": manager})
        popup.show()
        tryVerify(function () { return popup.visible })
        mouseClick(child(popup, "updateButton"))

        var window = popup.downloadProgressWindow
        verify(window)
        verify(window.visible)
        verify(manager.isDownloading)
        compare(child(window, "statusText").text, "Installing...")

        tryCompare(window, "errorText", data.message, 20000)
        verify(window.visible)
        compare(child(window, "statusText").text, data.message)
        verify(child(window, "errorIcon").visible)
        verify(!child(window, "ringArc").visible)
        verify(!manager.isDownloading)
        compare(updateRig.updateFolderFiles(), [])
        compare(updateRig.otherServerRequests(), 0)
    }
}
