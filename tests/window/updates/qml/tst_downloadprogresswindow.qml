import QtQuick
import QtQuick.Window
import QtTest

TestCase {
    id: testCase
    name: "DownloadProgressWindow"

    Component {
        id: managerComponent
        MockVersionManager {}
    }

    // Any warning fails, except the offscreen platform's notes on what it
    // cannot do with windows (the program runs on xcb).
    function init() {
        failOnWarning(/^(?!This plugin does not support).*/)
    }

    function makeWindow(manager) {
        var component = Qt.createComponent("qrc:/DownloadProgressWindow.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase, {"appVersionManager": manager})
        verify(window)
        return window
    }

    function child(window, name) {
        var found = findChild(window.contentItem, name)
        verify(found, name)
        return found
    }

    function test_shape() {
        var window = makeWindow(null)
        compare(window.width, 400)
        compare(window.height, 166)
        verify(window.flags & Qt.FramelessWindowHint)
        verify(window.flags & Qt.WindowStaysOnTopHint)
        compare(window.modality, Qt.ApplicationModal)
        compare(window.downloadProgress, 0)
    }

    function test_setProgress_data() {
        return [
            {tag: "beyond full", value: 1.5, shown: 1.0},
            {tag: "below empty", value: -0.2, shown: 0.0},
            {tag: "part way", value: 0.37, shown: 0.37},
        ]
    }

    function test_setProgress(data) {
        var window = makeWindow(null)
        window.show()
        window.setProgress(data.value)
        fuzzyCompare(window.downloadProgress, data.shown, 1e-9)
        var arc = child(window, "ringArc")
        tryVerify(function () { return Math.abs(arc.paintedSweep - 2 * Math.PI * data.shown) < 1e-6 }, 5000,
                  "ring drawn for " + data.shown)
    }

    function test_ringPaintsOnlyWhileShown() {
        var window = makeWindow(null)
        var track = child(window, "ringTrack")
        var arc = child(window, "ringArc")
        verify(!track.visible && !arc.visible)
        window.show()
        tryVerify(function () { return track.visible && arc.visible && track.enabled && arc.enabled })
        window.hide()
        tryVerify(function () { return !track.visible && !arc.visible && !track.enabled && !arc.enabled })
    }

    // A failure takes the ring's place and the hint goes; every message fits
    // inside the window, a long one wrapped. Clearing it brings the ring back.
    function test_failureReplacesRing_data() {
        return [
            {tag: "english network", message: "Network exception. Please try again later."},
            {tag: "chinese", message: "网络异常，请稍后重试。"},
            {tag: "short", message: "Download failed."},
        ]
    }

    function test_failureReplacesRing(data) {
        var window = makeWindow(null)
        window.show()
        var track = child(window, "ringTrack")
        var arc = child(window, "ringArc")
        var status = child(window, "statusText")
        tryVerify(function () { return track.visible && arc.visible })

        window.showError(data.message)
        verify(window.failed)
        compare(status.text, data.message)
        verify(!track.visible && !arc.visible && !track.enabled && !arc.enabled)
        verify(child(window, "errorIcon").visible)
        verify(!child(window, "hintText").visible)
        // The row places its children when it is next polished.
        var edges = function () {
            var left = status.mapToItem(window.contentItem, 0, 0)
            return {left: left.x, right: left.x + status.contentWidth, bottom: left.y + status.contentHeight}
        }
        tryVerify(function () {
            var e = edges()
            return e.left >= 40 && e.right <= window.width - 40 + 1 && e.bottom <= window.height
        }, 5000, "inside the window: " + JSON.stringify(edges()))

        window.clearError()
        verify(!window.failed)
        compare(status.text, "Installing...")
        verify(track.visible && arc.visible && track.enabled && arc.enabled)
        verify(!child(window, "errorIcon").visible)
        verify(child(window, "hintText").visible)
    }

    function test_closeCancelsRunningDownload_data() {
        return [
            {tag: "running", downloading: true, stops: 1},
            {tag: "idle", downloading: false, stops: 0},
        ]
    }

    function test_closeCancelsRunningDownload(data) {
        var manager = createTemporaryObject(managerComponent, testCase, {"isDownloading": data.downloading})
        var window = makeWindow(manager)
        window.show()
        tryVerify(function () { return window.visible })
        mouseClick(child(window, "closeButton"))
        compare(manager.stopCount, data.stops)
        verify(!window.visible)
    }

    function test_minimiseKeepsDownload() {
        var manager = createTemporaryObject(managerComponent, testCase, {"isDownloading": true})
        var window = makeWindow(manager)
        window.show()
        tryVerify(function () { return window.visible })
        mouseClick(child(window, "minimizeButton"))
        compare(manager.stopCount, 0)
        verify(manager.isDownloading)
    }
}
