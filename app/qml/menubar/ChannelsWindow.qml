import QtQuick
import ".."
import Kelvo.Models 1.0
import Utils 1.0

// The channel menu: which hardware and application channels the mixer shows,
// and whether the sound pad is shown.
MenuDropdown {
    id: window
    objectName: "channelsWindow"

    readonly property var container: typeof widgetContainer !== "undefined" ? widgetContainer : null
    readonly property bool soundChecked: container ? container.soundPadVisible : false

    width: 206

    Column {
        width: 190
        ChannelItem {
            objectName: "hardwareChannelList"
            channelModel: HardwareModel
        }
        MenuDivider {}
        ChannelItem {
            objectName: "virtualChannelList"
            channelModel: VirtualModel
        }
        MenuDivider {}
        MenuRow {
            id: soundRow
            objectName: "soundPadRow"
            text: ""
            HoverHandler {
                id: soundHover
            }
            Image {
                id: soundIcon
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                sourceSize.width: 20
                sourceSize.height: 20
                source: "qrc:/res/list_soundpad.svg"
            }
            Text {
                anchors.left: soundIcon.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Sound")
                color: Utils.white
                font.pixelSize: 14
                font.family: Utils.fontFamily
            }
            Image {
                objectName: "soundPadCheckBox"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                sourceSize.width: 16
                sourceSize.height: 16
                source: window.soundChecked ? (soundHover.hovered ? "qrc:/res/checkbox_check_hover.svg"
                                                                  : "qrc:/res/checkbox_check.svg")
                                            : "qrc:/res/checkbox_uncheck.svg"
                opacity: window.soundChecked || soundHover.hovered ? 1.0 : 0.3
            }
            onClicked: {
                if (window.container)
                    window.container.setSoundPadVisible(!window.soundChecked)
            }
        }
    }
}
