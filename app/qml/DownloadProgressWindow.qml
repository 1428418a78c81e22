import QtQuick
import QtQuick.Window
import Utils 1.0
import "basics"

// The program package download: a progress ring while it runs; minimising
// keeps it running, closing cancels it. A download that fails leaves the
// window up with the failure in place of the ring, until it is closed or a
// new download starts.
Window {
    id: downloadWindow

    property real downloadProgress: 0.0
    property var appVersionManager: null
    // The failure's message; empty while the download runs or has succeeded.
    property string errorText: ""
    readonly property bool failed: errorText !== ""

    function setProgress(value) {
        downloadProgress = Math.max(0.0, Math.min(1.0, value))
    }

    function showError(message) {
        errorText = String(message)
    }

    function clearError() {
        errorText = ""
    }

    width: 400
    height: 166
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    modality: Qt.ApplicationModal
    color: "transparent"
    title: qsTr("Software Upgrade")
    visible: false

    // Nothing is painted while the window is not shown, nor in place of a failure.
    function setRingActive(active) {
        ringTrack.visible = active
        ringTrack.enabled = active
        ringArc.visible = active
        ringArc.enabled = active
        if (active) {
            ringTrack.requestPaint()
            ringArc.requestPaint()
        }
    }
    onVisibleChanged: setRingActive(visible && !failed)
    onFailedChanged: setRingActive(visible && !failed)
    onDownloadProgressChanged: ringArc.requestPaint()
    Component.onDestruction: setRingActive(false)

    Rectangle {
        anchors.fill: parent
        color: "#1F2028"
        border.width: 1
        border.color: Utils.white_16
        radius: 4
    }

    Rectangle {
        id: titleBar
        x: 1
        y: 1
        width: parent.width - 2
        height: 40
        color: Utils.white_7

        WindowDragArea {
            anchors.fill: parent
            targetWindow: downloadWindow
        }

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Image {
                width: 20
                height: 20
                sourceSize.width: 40
                sourceSize.height: 40
                source: "qrc:/res/download_icon.png"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Software Upgrade")
                color: Utils.white
                font.bold: true
                font.pixelSize: 14
                font.family: Utils.fontFamily
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            ImageButton {
                objectName: "minimizeButton"
                width: 24
                height: 24
                imageSrc: "qrc:/res/minimize_popup.png"
                hoverImageSrc: "qrc:/res/minimize_popup_hover.png"
                tipText: qsTr("最小化")
                onCheckChanged: downloadWindow.showMinimized()
            }
            ImageButton {
                objectName: "closeButton"
                width: 24
                height: 24
                imageSrc: "qrc:/res/popup_close.png"
                hoverImageSrc: "qrc:/res/popup_close_hover.png"
                tipText: qsTr("关闭")
                onCheckChanged: {
                    var manager = downloadWindow.appVersionManager
                    if (manager && manager.isDownloading)
                        manager.stopDownload()
                    downloadWindow.close()
                }
            }
        }
    }

    Row {
        id: progressRow
        anchors.top: titleBar.bottom
        anchors.topMargin: 30
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12

        Item {
            id: ring
            width: 34
            height: 34
            readonly property real radius: Math.min(width, height) / 2 - 6

            Image {
                id: errorIcon
                objectName: "errorIcon"
                anchors.fill: parent
                sourceSize.width: 68
                sourceSize.height: 68
                source: "qrc:/res/error_icon.svg"
                visible: downloadWindow.failed
            }
            Canvas {
                id: ringTrack
                objectName: "ringTrack"
                anchors.fill: parent
                visible: false
                enabled: false
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 4
                    ctx.strokeStyle = Utils.white_20
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, ring.radius, 0, 2 * Math.PI)
                    ctx.stroke()
                }
            }
            Canvas {
                id: ringArc
                objectName: "ringArc"
                anchors.fill: parent
                visible: false
                enabled: false
                // The sweep drawn last, for tests: 0 .. 2 pi.
                property real paintedSweep: 0
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    var sweep = 2 * Math.PI * downloadWindow.downloadProgress
                    paintedSweep = sweep
                    if (sweep <= 0)
                        return
                    var start = -Math.PI / 2
                    ctx.lineWidth = 4
                    ctx.lineCap = "round"
                    ctx.strokeStyle = Utils.white
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, ring.radius, start, start + sweep, false)
                    ctx.stroke()
                }
            }
        }

        Text {
            id: statusText
            objectName: "statusText"
            anchors.verticalCenter: ring.verticalCenter
            // A long message wraps inside the window's margins.
            width: Math.min(Math.ceil(statusMetrics.advanceWidth) + 1,
                            downloadWindow.width - 2 * 40 - ring.width - progressRow.spacing)
            text: downloadWindow.failed ? downloadWindow.errorText : qsTr("Installing...")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Utils.white
            font.bold: true
            font.pixelSize: 16
            font.family: Utils.fontFamily
        }
        TextMetrics {
            id: statusMetrics
            font: statusText.font
            text: statusText.text
        }
    }

    Text {
        objectName: "hintText"
        visible: !downloadWindow.failed
        anchors.top: progressRow.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.leftMargin: 40
        anchors.right: parent.right
        anchors.rightMargin: 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTr("Tonebench will start automatically after installation.")
        color: Utils.white_50
        font.pixelSize: 14
        font.family: Utils.fontFamily
    }
}
