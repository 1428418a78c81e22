import QtQuick
import Utils 1.0

// A list of channels with a check box each: shown or hidden in the mixer.
// Used by the channel menu of the menu bar, once over each input model.
Item {
    id: channelList

    property alias channelModel: listView.model
    readonly property alias listView: listView

    implicitWidth: 190
    implicitHeight: listView.contentHeight
    width: implicitWidth
    height: implicitHeight

    function iconFor(name) {
        if (name.indexOf("OTG") >= 0)
            return "qrc:/res/list_otg.svg"
        if (name.indexOf("In") >= 0)
            return "qrc:/res/list_in.svg"
        if (name.indexOf("Playback 1") >= 0)
            return "qrc:/res/list_game.svg"
        if (name.indexOf("Playback 3") >= 0)
            return "qrc:/res/list_chat.svg"
        if (name.indexOf("Playback 5") >= 0)
            return "qrc:/res/list_music.svg"
        return "qrc:/res/list_soundpad.svg"
    }

    ListView {
        id: listView
        anchors.fill: parent
        interactive: false
        // No current row and so no highlight: the view would otherwise resize
        // an empty highlight item at a fixed speed, a frame at a time.
        currentIndex: -1
        highlightFollowsCurrentItem: false

        delegate: Rectangle {
            id: entry
            objectName: "channelEntry"

            required property int index
            required property string channelName
            required property string leftAliasName
            required property bool isVisible

            width: 190
            height: 36
            radius: 4
            color: entryHover.hovered ? Utils.white_12 : "transparent"

            HoverHandler {
                id: entryHover
            }

            MouseArea {
                id: entryArea
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: channelList.channelModel.updateVisibleState(entry.channelName, !entry.isVisible)
            }

            Image {
                id: icon
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                sourceSize.width: 16
                sourceSize.height: 16
                source: channelList.iconFor(entry.channelName)
            }

            Text {
                anchors.left: icon.right
                anchors.leftMargin: 8
                anchors.right: checkBox.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: entry.leftAliasName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Utils.white
                font.pixelSize: 14
                font.family: Utils.fontFamily
            }

            Image {
                id: checkBox
                objectName: "visibleCheck"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                sourceSize.width: 20
                sourceSize.height: 20
                readonly property bool checked: entry.isVisible
                source: checked ? (checkHover.hovered ? "qrc:/res/checkbox_check_hover.svg"
                                                           : "qrc:/res/checkbox_check.svg")
                                : "qrc:/res/checkbox_uncheck.svg"
                opacity: (!checked && !entryHover.hovered) ? 0.3 : 1.0

                HoverHandler {
                    id: checkHover
                }

                MouseArea {
                    id: checkArea
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: channelList.channelModel.updateVisibleState(entry.channelName, !checkBox.checked)
                }
            }
        }
    }
}
