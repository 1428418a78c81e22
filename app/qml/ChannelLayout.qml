import QtQuick
import Utils 1.0
import "basics"

// A titled group of strips over one channel model. Each strip is filled from
// its row and every change made on it goes back to the model as one call;
// while the strip is being filled its change handlers stay quiet. Hidden rows
// keep their delegate with no width.
Item {
    id: group

    property alias channelModel: listView.model
    // Visible rows (the model's count).
    property int itemCount: 0
    property int visibleRevision: 0
    property string chanelTitle: "USB Chanels"
    property bool isHardware: false
    readonly property alias listView: listView

    readonly property int stripWidth: 144
    readonly property int stripSpacing: 6
    // Row of the last visible strip, which has no trailing spacing.
    readonly property int visibleEndIndex: {
        visibleRevision
        return channelModel ? channelModel.getVisibleEndIndex() : 0
    }

    readonly property var container: typeof widgetContainer !== "undefined" ? widgetContainer : null

    function recount() {
        itemCount = channelModel ? channelModel.count : 0
    }

    visible: itemCount > 0
    width: Math.max(stripWidth * itemCount + stripSpacing * (itemCount - 1) + 20, title.implicitWidth + 24)
    implicitHeight: 420

    Component.onCompleted: recount()

    Connections {
        target: group.channelModel
        function onCountChanged() { group.recount() }
        function onFinishedInit() {
            group.recount()
            group.visibleRevision++
        }
        function onFinishedUpdate() { group.visibleRevision++ }
        function onRowsInserted() { group.visibleRevision++ }
        function onRowsRemoved() { group.visibleRevision++ }
    }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Utils.channelLayoutBgColor
    }

    Text {
        id: title
        objectName: "groupTitle"
        x: 12
        y: 8
        height: 20
        verticalAlignment: Text.AlignVCenter
        text: qsTr(group.chanelTitle)
        color: Utils.white_70
        font.pixelSize: 13
        font.bold: true
        font.family: Utils.fontFamily
    }

    ListView {
        id: listView
        objectName: "stripList"
        x: 10
        anchors.top: title.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        width: parent.width - 20
        orientation: ListView.Horizontal
        interactive: false
        // No current row and so no highlight: the view would otherwise resize
        // an empty highlight item at a fixed speed, a frame at a time.
        currentIndex: -1
        highlightFollowsCurrentItem: false
        // Every strip exists while the group does: none is rebuilt on a scroll.
        cacheBuffer: 4000

        delegate: Item {
            id: cell
            objectName: "stripCell"

            required property int index
            required property var model

            readonly property bool shown: cell.model.isVisible === true
            width: shown ? group.stripWidth + (cell.index === group.visibleEndIndex ? 0 : group.stripSpacing) : 0
            height: listView.height

            // Set while the strip is filled from the model.
            property bool syncing: false
            readonly property string channelName: cell.model.channelName
            readonly property alias strip: strip

            function syncLevels() {
                var muted = cell.model.allMute === true
                strip.leftValue = muted ? 0 : cell.model.leftLevel
                strip.rightValue = muted ? 0 : cell.model.rightLevel
            }

            function syncFromModel() {
                syncing = true
                // The kind first: a strip that learnt its name while still
                // counted as an input would open an insert list for a
                // playback channel, and that list would apply its empty
                // chain to input 1.
                strip.m_isVirtual = cell.model.isVirtual === true
                strip.uniqueId = cell.model.channelName
                strip.m_channelName = cell.model.leftAliasName
                strip.stereoVisible = cell.model.isBind === true
                if (!strip.volumeDragging) {
                    strip.streamValue = cell.model.streamGain
                    strip.monitorValue = cell.model.chatGain
                }
                strip.soloChecked = cell.model.isSolo === true
                strip.linkChecked = cell.model.isLink === true
                strip.channelEnable = cell.model.allMute === true
                strip.streamMuteChecked = cell.model.streamMute === true
                strip.chatMuteChecked = cell.model.chatMute === true
                strip.leftLevelVisible = cell.model.leftChannelId !== -1
                strip.rightLevelVisible = cell.model.rightChannelId !== -1
                syncLevels()
                syncing = false
            }

            Component.onCompleted: syncFromModel()

            Connections {
                target: group.channelModel
                function onDataChanged(topLeft, bottomRight, roles) {
                    if (cell.index < topLeft.row || cell.index > bottomRight.row)
                        return
                    // The meters change many times a second; nothing else does.
                    var levelsOnly = roles.length > 0
                    for (var i = 0; i < roles.length; ++i) {
                        if (roles[i] !== 275 && roles[i] !== 276)
                            levelsOnly = false
                    }
                    if (levelsOnly)
                        cell.syncLevels()
                    else
                        cell.syncFromModel()
                }
            }

            ChannelView {
                id: strip
                objectName: "channelStrip"
                width: group.stripWidth
                height: parent.height
                visible: cell.shown
                // Hardware input strips open their insert popup where the
                // plug-in manager runs.
                vstPopupSource: (typeof vstManager !== "undefined" && vstManager) ? "qrc:/VstPopup.qml" : ""

                onM_channelNameChanged: {
                    if (cell.syncing)
                        return
                    var name = cell.channelName
                    var alias = strip.m_channelName
                    if (group.container && typeof group.container.setHardwareChannelName === "function") {
                        if (name.indexOf("In 1") >= 0 && name.indexOf("/") < 0)
                            group.container.setHardwareChannelName(true, alias)
                        else if (name.indexOf("In 2") >= 0)
                            group.container.setHardwareChannelName(false, alias)
                    }
                    group.channelModel.updateAliasName(name, alias)
                }
                onChannelEnableChanged: {
                    if (!cell.syncing)
                        group.channelModel.updateAllMuteState(cell.channelName, strip.channelEnable)
                }
                onStreamValueChanged: {
                    if (!cell.syncing)
                        group.channelModel.updateStreamVolume(cell.channelName, strip.streamValue)
                }
                onMonitorValueChanged: {
                    if (!cell.syncing)
                        group.channelModel.updateChatVolume(cell.channelName, strip.monitorValue)
                }
                onSoloCheckedChanged: {
                    if (!cell.syncing)
                        group.channelModel.updateSoloState(cell.channelName, strip.soloChecked)
                }
                onLinkCheckedChanged: {
                    if (!cell.syncing)
                        group.channelModel.updateLinkState(cell.channelName, strip.linkChecked)
                }
                onStreamMuteCheckedChanged: {
                    if (!cell.syncing)
                        group.channelModel.updateInputMuteState(cell.channelName, true, strip.streamMuteChecked)
                }
                onChatMuteCheckedChanged: {
                    if (!cell.syncing)
                        group.channelModel.updateInputMuteState(cell.channelName, false, strip.chatMuteChecked)
                }
                onRemoveClicked: group.channelModel.updateVisibleState(cell.channelName, false)
            }
        }
    }
}
