import QtQuick
import QtQuick.Controls
import Kelvo.Models 1.0
import Utils 1.0

// The menu bar of the main window. Its menus and drop-down windows come with
// the window integration; until then it shows the menu titles and "Channels"
// opens the channel lists, where strips are shown and hidden.
Item {
    id: menuBar

    property string currentLanguage: "English"
    property string currentAudioMode: "tonebench"
    property var dawMaskRectRef: null
    property var loadLayoutRef: null
    property var messageTipRef: null
    property var appUpdatePopup: null

    function showPluginManager(fromMenuBar, posX, posY, parentWindow) {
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

    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 24
        Repeater {
            model: [qsTr("Channels"), qsTr("Audio Mode"), qsTr("Plugin"), qsTr("Language"), qsTr("Help")]
            Text {
                required property string modelData
                required property int index
                text: modelData
                color: Utils.white
                font.pixelSize: 14
                font.family: Utils.fontFamily

                // "Channels" opens the channel lists. Until the Help window
                // with its About entry is built, Help opens the update window
                // directly.
                MouseArea {
                    anchors.fill: parent
                    enabled: parent.index === 0 || parent.index === 4
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: {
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
