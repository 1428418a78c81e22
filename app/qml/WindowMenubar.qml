import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kelvo.Models 1.0
import Utils 1.0

// The menu bar of the main window. Its menus and drop-down windows come with
// the window integration; until then it shows the menu titles: "Channels"
// opens the channel lists, where strips are shown and hidden, "Plugin" opens
// the plug-in manager window and "Help" the update window.
Item {
    id: menuBar

    property string currentLanguage: "English"
    property string currentAudioMode: "tonebench"
    property var dawMaskRectRef: null
    property var loadLayoutRef: null
    property var messageTipRef: null
    property var appUpdatePopup: null

    // The plug-in manager window, created on first use and kept.
    property var pluginManagerWindow: null

    function ensurePluginManager() {
        if (pluginManagerWindow)
            return pluginManagerWindow
        var component = Qt.createComponent("PluginManagerPopup.qml")
        if (component.status !== Component.Ready) {
            console.warn("Plug-in manager window:", component.errorString())
            return null
        }
        pluginManagerWindow = component.createObject(menuBar)
        return pluginManagerWindow
    }

    // From the menu bar it is centred on the main window; otherwise it opens
    // at posX, posY with parentWindow (an insert popup) as its parent.
    function showPluginManager(fromMenuBar, posX, posY, parentWindow) {
        var window = ensurePluginManager()
        if (!window)
            return
        var x = posX
        var y = posY
        var main = menuBar.Window.window
        if (fromMenuBar === true && main) {
            x = main.x + (main.width - window.width) / 2
            y = main.y + (main.height - window.height) / 2
        }
        window.showWindow(x, y, fromMenuBar, parentWindow)
        if (window.visible && typeof Resize !== "undefined" && Resize)
            Qt.callLater(function () { Resize.addExclusionArea(menuBar.calculateWindowRect(window)) })
    }

    // The "Plugin" menu: the plug-in manager with its folder panel.
    function openPluginManagerFromMenu() {
        if (typeof widgetContainer !== "undefined" && widgetContainer)
            widgetContainer.closeOtherPopups(6)
        showPluginManager(true)
        if (typeof Resize !== "undefined" && Resize)
            Resize.setIsPress()
    }

    function hideAllWindows() {
        if (typeof Resize !== "undefined" && Resize)
            Resize.clearExclusionAreas()
    }

    function calculateWindowRect(window) {
        return Qt.rect(window.x, window.y, window.width, window.height)
    }

    function showMaskTip() {
    }

    // Help, About: the update window, created once with the manager, then
    // shown, or raised when it is already up.
    function showAppUpdatePopup() {
        if (typeof widgetContainer !== "undefined" && widgetContainer)
            widgetContainer.closeOtherPopups(7)
        if (!appUpdatePopup) {
            var component = Qt.createComponent("AppUpdatePopup.qml")
            if (component.status !== Component.Ready) {
                console.warn("Failed to create the update window:", component.errorString())
                return
            }
            var manager = (typeof appVersionManager !== "undefined") ? appVersionManager : null
            appUpdatePopup = component.createObject(menuBar, {"appVersionManager": manager})
        }
        if (appUpdatePopup.visible) {
            appUpdatePopup.raise()
            appUpdatePopup.requestActivate()
        } else {
            appUpdatePopup.show()
        }
    }

    // The embedded settings panel, opened from "Control Panel".
    function showControlPanel() {
        if (typeof widgetContainer === "undefined" || !widgetContainer)
            return
        widgetContainer.closeOtherPopups(1)
        widgetContainer.setSettingVisible(true)
        if (typeof Resize !== "undefined" && Resize)
            Resize.setIsPress()
    }

    // The firmware dialog is made once the menu bar stands: it follows the
    // interface over HID from then on.
    Component.onCompleted: Qt.callLater(function () {
        if (typeof widgetContainer !== "undefined" && widgetContainer)
            widgetContainer.initUpgradeWidget()
    })

    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 24
        Repeater {
            model: [qsTr("Channels"), qsTr("Audio Mode"), qsTr("Plugin"), qsTr("Language"), qsTr("Help")]
            Text {
                required property string modelData
                required property int index
                objectName: "menuTitle" + index
                text: modelData
                color: Utils.white
                font.pixelSize: 14
                font.family: Utils.fontFamily

                // "Channels" opens the channel lists and "Plugin" the plug-in
                // manager. Until the Help window with its About entry is
                // built, Help opens the update window directly.
                MouseArea {
                    anchors.fill: parent
                    enabled: parent.index === 0 || parent.index === 2 || parent.index === 4
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: {
                        if (parent.index === 2) {
                            menuBar.openPluginManagerFromMenu()
                            return
                        }
                        if (parent.index === 4) {
                            menuBar.showAppUpdatePopup()
                            return
                        }
                        channelsMenu.x = parent.x + 12
                        channelsMenu.open()
                    }
                }
            }
        }

        Text {
            id: controlPanelButton
            objectName: "controlPanelButton"
            text: qsTr("Control Panel")
            color: Utils.white
            font.pixelSize: 14
            font.family: Utils.fontFamily

            Component.onCompleted: Qt.callLater(function () {
                if (typeof widgetContainer !== "undefined" && widgetContainer)
                    widgetContainer.initSettingWidget()
            })

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: menuBar.showControlPanel()
            }
        }
    }

    // The channel lists. The window integration's drop-down window takes
    // their place, with the sound pad's row under them.
    Popup {
        id: channelsMenu
        objectName: "channelsMenu"
        y: menuBar.height + 4
        width: 206
        padding: 8
        background: Rectangle {
            color: Utils.menuBgColor
            radius: 4
            border.width: 1
            border.color: Utils.white_16
        }
        contentItem: Column {
            spacing: 4
            ChannelItem {
                objectName: "hardwareChannelList"
                channelModel: HardwareModel
            }
            Rectangle {
                x: 4
                width: 182
                height: 1
                color: Utils.white_12
            }
            ChannelItem {
                objectName: "virtualChannelList"
                channelModel: VirtualModel
            }
        }
    }
}
