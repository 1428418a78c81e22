import QtQuick
import Utils 1.0
import "basics"

// The output panel: which bus the headphone and the OTG outputs play, and
// the stream and chat output rows. The OTG box is absent for the model that
// has no OTG output.
Item {
    id: panel

    property var channelModel: null
    readonly property var manager: typeof audioManager !== "undefined" ? audioManager : null
    readonly property int headphoneStatus: channelModel ? channelModel.headphoneStatus : 0
    readonly property int otgStatus: channelModel ? channelModel.otgStatus : 0

    readonly property alias headphoneStreamSwitch: hpStream
    readonly property alias headphoneChatSwitch: hpChat
    readonly property alias otgStreamSwitch: otgStream
    readonly property alias otgChatSwitch: otgChat
    readonly property alias otgBox: otgBox
    readonly property alias streamRow: streamRow
    readonly property alias chatRow: chatRow

    // Vertical centres of the stream and chat lines, shared by every column.
    readonly property int boxTop: Math.round((height - 113) / 2)
    readonly property int streamLineY: boxTop + 58
    readonly property int chatLineY: boxTop + 92

    // A click on a switch: it does not toggle itself; the route is asked for
    // and the switch follows the status the model reports.
    function switchClicked(clicked, other, isStream, isOtg) {
        if (!channelModel)
            return
        if (clicked.checked && other.checked)
            other.checked = false
        channelModel.setOutputChannel(isStream, isOtg, !clicked.checked)
        other.checked = Qt.binding(function () {
            var status = isOtg ? panel.otgStatus : panel.headphoneStatus
            return status === (isStream ? 2 : 1)
        })
    }

    // Row of the output model -> output row.
    property bool syncing: false
    function syncRow(view) {
        var info = channelModel ? channelModel.get(view.channelId) : ({})
        syncing = true
        view.uniqueId = info.channelName !== undefined ? info.channelName : ""
        view.monitorValue = info.outputGain !== undefined ? info.outputGain : 0
        view.leftValue = info.leftLevel !== undefined ? info.leftLevel : 0
        view.rightValue = info.rightLevel !== undefined ? info.rightLevel : 0
        view.muteChecked = info.streamMute !== undefined ? info.streamMute : false
        syncing = false
    }
    function syncRows() {
        syncRow(streamRow)
        syncRow(chatRow)
    }
    function syncLevels(view) {
        var info = channelModel ? channelModel.get(view.channelId) : ({})
        view.leftValue = info.leftLevel !== undefined ? info.leftLevel : 0
        view.rightValue = info.rightLevel !== undefined ? info.rightLevel : 0
    }

    Component.onCompleted: syncRows()

    Connections {
        target: panel.channelModel
        function onFinishedInit() { panel.syncRows() }
        function onDataChanged(topLeft, bottomRight, roles) {
            // The meters change many times a second; nothing else does.
            var levelsOnly = roles.length > 0
            for (var i = 0; i < roles.length; ++i) {
                if (roles[i] !== 275 && roles[i] !== 276)
                    levelsOnly = false
            }
            if (!levelsOnly) {
                panel.syncRows()
                return
            }
            panel.syncLevels(panel.streamRow)
            panel.syncLevels(panel.chatRow)
        }
        function onRowsInserted() { panel.syncRows() }
        function onRowsRemoved() { panel.syncRows() }
    }

    Rectangle {
        anchors.fill: parent
        color: Utils.channelLayoutBgColor
        Rectangle {
            width: parent.width
            height: 1
            color: Utils.white_7
        }
    }

    component LineLabel: Row {
        property alias icon: image.source
        property alias text: label.text
        spacing: 8
        Image {
            id: image
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            sourceSize.width: 20
            sourceSize.height: 20
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            color: Utils.white
            font.pixelSize: 14
            font.bold: true
            font.family: Utils.fontFamily
        }
    }

    Item {
        id: labels
        x: 24
        width: Math.max(96, streamLabel.implicitWidth, chatLabel.implicitWidth)
        height: parent.height
        LineLabel {
            id: streamLabel
            y: panel.streamLineY - height / 2
            icon: "qrc:/res/stream_icon.svg"
            text: qsTr("Stream")
        }
        LineLabel {
            id: chatLabel
            y: panel.chatLineY - height / 2
            icon: "qrc:/res/chat_icon.svg"
            text: qsTr("Chat")
        }
    }

    component RouteBox: Rectangle {
        id: box
        property alias title: boxTitle.text
        default property alias switches: content.data
        width: 176
        height: 113
        y: panel.boxTop
        radius: 4
        color: Utils.white_7
        border.width: 1
        border.color: Utils.white_12
        Text {
            id: boxTitle
            x: 16
            y: 10
            width: box.width - 32
            elide: Text.ElideRight
            color: Utils.white_70
            font.pixelSize: 13
            font.bold: true
            font.family: Utils.fontFamily
        }
        Item {
            id: content
            anchors.fill: parent
        }
    }

    RouteBox {
        id: headphoneBox
        objectName: "headphoneBox"
        anchors.left: labels.right
        anchors.leftMargin: 16
        title: qsTr("Headphones")
        CustomSwitch {
            id: hpStream
            objectName: "headphoneStreamSwitch"
            x: 16
            y: panel.streamLineY - panel.boxTop - height / 2
            checked: panel.headphoneStatus === 1
            onClicked: panel.switchClicked(hpStream, hpChat, true, false)
        }
        CustomSwitch {
            id: hpChat
            objectName: "headphoneChatSwitch"
            x: 16
            y: panel.chatLineY - panel.boxTop - height / 2
            checked: panel.headphoneStatus === 2
            onClicked: panel.switchClicked(hpChat, hpStream, false, false)
        }
    }

    RouteBox {
        id: otgBox
        objectName: "otgBox"
        anchors.left: headphoneBox.right
        anchors.leftMargin: 12
        title: qsTr("OTG")
        visible: !(panel.manager && panel.manager.currentDevice === "KT40 Lite")
        CustomSwitch {
            id: otgStream
            objectName: "otgStreamSwitch"
            x: 16
            y: panel.streamLineY - panel.boxTop - height / 2
            checked: panel.otgStatus === 1
            onClicked: panel.switchClicked(otgStream, otgChat, true, true)
        }
        CustomSwitch {
            id: otgChat
            objectName: "otgChatSwitch"
            x: 16
            y: panel.chatLineY - panel.boxTop - height / 2
            checked: panel.otgStatus === 2
            onClicked: panel.switchClicked(otgChat, otgStream, false, true)
        }
    }

    Item {
        id: rows
        anchors.left: otgBox.visible ? otgBox.right : headphoneBox.right
        anchors.leftMargin: 24
        anchors.right: parent.right
        anchors.rightMargin: 24
        height: parent.height

        OutputView {
            id: streamRow
            objectName: "streamOutputRow"
            readonly property string channelId: "Stream Input"
            width: rows.width
            y: panel.streamLineY - height / 2
            onMonitorValueChanged: {
                if (!panel.syncing && panel.channelModel)
                    panel.channelModel.updateOutputVolume(channelId, monitorValue)
            }
            onMuteCheckedChanged: {
                if (!panel.syncing && panel.channelModel)
                    panel.channelModel.updateOutputMuteState(channelId, muteChecked)
            }
        }

        OutputView {
            id: chatRow
            objectName: "chatOutputRow"
            readonly property string channelId: "Chat Input"
            width: rows.width
            y: panel.chatLineY - height / 2
            onMonitorValueChanged: {
                if (!panel.syncing && panel.channelModel)
                    panel.channelModel.updateOutputVolume(channelId, monitorValue)
            }
            onMuteCheckedChanged: {
                if (!panel.syncing && panel.channelModel)
                    panel.channelModel.updateOutputMuteState(channelId, muteChecked)
            }
        }
    }
}
