import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Utils 1.0
import "basics"

// The main window: a frameless window stacking the title bar, the menu bar,
// the device information strip, the pages and the masks, with one toast for
// the services' messages.
Window {
    id: root

    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowMinimizeButtonHint
    color: "transparent"
    width: Utils.mainWindowWidth
    height: Utils.mainWindowHeight
    minimumWidth: Utils.mainWindowWidth
    minimumHeight: Utils.mainWindowHeight
    visible: true
    title: "ToneBench 2"

    readonly property bool hasAudioManager: typeof audioManager !== "undefined" && audioManager !== null
    readonly property bool hasWidgetContainer: typeof widgetContainer !== "undefined" && widgetContainer !== null
    readonly property bool deviceConnected: hasAudioManager && audioManager.currentDevice !== ""

    function showPluginManager(fromMenuBar, posX, posY, parentWindow) {
        menuBar.showPluginManager(fromMenuBar, posX, posY, parentWindow)
    }

    onClosing: {
        titleBar.closeOtherPopups()
        if (hasWidgetContainer)
            widgetContainer.shutdown()
    }

    Shortcut {
        sequence: "Shift+M"
        onActivated: debugPopup.openCentered()
    }

    ResizeItem {
        id: resizeItem
        objectName: "resizeItem"
        anchors.fill: parent
        z: 1000
        focus: true
        enableSize: root.visibility === Window.Maximized ? 0 : 6
    }

    Rectangle {
        id: background
        anchors.fill: parent
        z: -1
        color: Utils.windowBgColor
        border.width: 1
        border.color: Utils.white_20
        radius: 8
    }

    WindowTitleBar {
        id: titleBar
        y: 6
        width: parent.width
        height: 24

        function closeOtherPopups() {
            if (root.hasWidgetContainer)
                widgetContainer.closeOtherPopups(0)
        }
    }

    WindowMenubar {
        id: menuBar
        objectName: "menuBar"
        anchors.top: titleBar.bottom
        anchors.topMargin: 14
        anchors.left: parent.left
        anchors.right: asioInfo.left
        height: 24
        dawMaskRectRef: dawMask
        loadLayoutRef: loadLayout
        messageTipRef: messageTip
    }

    AsioInfoLayout {
        id: asioInfo
        objectName: "asioInfo"
        // The settings panel's latency switch; the figures are the
        // interface's, so they are hidden while none is connected.
        property bool shownBySettings: true
        visible: shownBySettings && root.deviceConnected
        anchors.top: titleBar.bottom
        anchors.topMargin: 14
        anchors.right: parent.right
        anchors.rightMargin: 12
        height: 24
        onDebugRequested: debugPopup.openCentered()
    }

    Image {
        id: surveyButton
        visible: Qt.platform.os === "osx" && root.hasAudioManager
                 && (audioManager.systemLanguage === "en" || audioManager.systemLanguage === "es")
        anchors.right: asioInfo.left
        anchors.rightMargin: 24
        anchors.verticalCenter: asioInfo.verticalCenter
        width: 135
        height: 31
        sourceSize.width: width
        sourceSize.height: height
        source: surveyArea.containsMouse ? "qrc:/res/survey_btn_hover.svg" : "qrc:/res/survey_btn.svg"
        MouseArea {
            id: surveyArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: Qt.openUrlExternally(audioManager.systemLanguage === "es" ? surveyUrls.spanish
                                                                               : surveyUrls.english)
        }
    }

    // The survey addresses are settings of the build.
    QtObject {
        id: surveyUrls
        readonly property string english: ""
        readonly property string spanish: ""
    }

    Item {
        id: contentArea
        anchors.top: menuBar.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.leftMargin: 1
        anchors.right: parent.right
        anchors.rightMargin: 1
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 1

        PageManager {
            id: pageManager
            anchors.fill: parent
        }

        // The loading panel the menu bar shows or hides with the audio mode:
        // the content area's loading overlay. It draws and blocks only while busy.
        LoadingOverlay {
            id: loadLayout
            objectName: "loadLayout"
            anchors.fill: parent
        }
    }

    Rectangle {
        id: dawMask
        objectName: "dawMask"
        z: 887
        visible: (menuBar.currentAudioMode === "daw" || menuBar.currentAudioMode === "mobile")
                 && !deviceMask.visible
        x: 0
        y: contentArea.y
        width: root.width - ((root.hasWidgetContainer && widgetContainer.soundPadVisible) ? 384 : 0)
        height: bottomMask.y - y
        color: "#80000000"
        MouseArea {
            anchors.fill: parent
            onClicked: menuBar.showMaskTip()
        }
    }

    Rectangle {
        id: bottomMask
        objectName: "bottomMask"
        z: 887
        visible: dawMask.visible
        x: 0
        y: root.height - 176
        width: root.width
        height: 176
        color: "#80000000"
        MouseArea {
            anchors.fill: parent
            onClicked: menuBar.showMaskTip()
        }
    }

    Rectangle {
        id: deviceMask
        objectName: "deviceMask"
        z: 888
        visible: !root.deviceConnected
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        color: "#80000000"

        function report() {
            if (root.hasWidgetContainer)
                widgetContainer.setSoundPadMaskVisible(visible)
        }
        Component.onCompleted: report()
        onVisibleChanged: report()

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: function (wheel) { wheel.accepted = true }
        }

        Rectangle {
            id: waitingBox
            anchors.centerIn: parent
            height: 58
            width: 55 + loadingImage.width + 8 + waitingText.implicitWidth + 55
            color: "#1F2028"
            border.width: 1
            border.color: Utils.white_16
            radius: 4

            AnimatedImage {
                id: loadingImage
                x: 55
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                source: "qrc:/res/loading.gif"
                playing: deviceMask.visible
            }

            Text {
                id: waitingText
                objectName: "waitingText"
                anchors.left: loadingImage.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Waiting for device connection")
                color: Utils.white
                font.pixelSize: 14
                font.bold: true
                font.family: Utils.fontFamily
            }
        }
    }

    Message {
        id: messageTip
        objectName: "messageTip"
        parent: Overlay.overlay
        z: 999
        x: (root.width - width) / 2
    }

    // The developer window, made the first time it is asked for and then
    // only shown or hidden: few ever open it, and its controls, Chinese texts
    // and emoji marks would cost every start their time, fonts and memory.
    QtObject {
        id: debugPopup
        objectName: "debugPopup"
        property var window: null

        function openCentered() {
            if (!window) {
                // By address, so that not even its type is loaded before then.
                var component = Qt.createComponent("qrc:/DebugPopup.qml")
                if (component.status !== Component.Ready) {
                    console.warn("DebugPopup.qml:", component.errorString())
                    return
                }
                window = component.createObject(root)
            }
            window.openCentered()
        }
    }

    Connections {
        target: root.hasAudioManager ? audioManager : null
        function onDelayTimeUpdated(inputDelay, outputDelay) {
            asioInfo.inputDelayTime = Math.round(inputDelay * 100) / 100
            asioInfo.outputDelayTime = Math.round(outputDelay * 100) / 100
        }
        function onSendMessage(type, message) {
            messageTip.open(type, message)
        }
    }

    Connections {
        target: root.hasWidgetContainer ? widgetContainer : null
        function onAsioDelayTimeVisible(isVisible) {
            asioInfo.shownBySettings = isVisible
        }
    }

    Connections {
        target: (typeof appVersionManager !== "undefined" && appVersionManager) ? appVersionManager : null
        function onDownloadError(error) {
            messageTip.open("error", error)
        }
    }
}
