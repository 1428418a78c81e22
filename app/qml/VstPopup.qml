import QtQuick
import QtQuick.Window
import QtQuick.Controls
import Kelvo.Models 1.0
import Utils 1.0
import "basics"

// The insert popup of one hardware input channel: the plug-ins offered for
// insertion, each switched on or off for this channel by a click, reordered
// by dragging or from a row's menu, its editor opened from there; and the
// preview bar that records a take of the channel and plays it back through
// the plug-ins switched on. Everything it shows comes from its own
// VstListModel, and every action is one call into it.
Window {
    id: popup

    property string inputDevice: ""
    property string deviceType: ""
    readonly property bool isActive: vstModel ? vstModel.isActive === true : false
    property bool _wasActive: false
    property bool _suppressClose: false
    readonly property alias listModel: vstModel
    readonly property alias listView: listView
    readonly property alias rowMenu: rowMenu
    readonly property alias removeTimer: removeTimer
    property bool _bound: false

    // The model's roles; QML cannot name enumerators that start in lower case.
    readonly property int vstStateRole: 261

    width: 400
    height: 418
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    modality: Qt.NonModal
    color: "transparent"
    visible: false

    VstListModel {
        id: vstModel
    }

    function bind() {
        if (!popup._bound) {
            popup._bound = true
            if (typeof vstManager !== "undefined" && vstManager)
                vstModel.connectVstManage(vstManager)
        }
        vstModel.setCurrenDevice(popup.inputDevice, popup.deviceType)
    }

    Component.onCompleted: bind()
    onInputDeviceChanged: {
        if (popup._bound && popup.inputDevice !== "")
            vstModel.setCurrenDevice(popup.inputDevice, popup.deviceType)
    }
    onDeviceTypeChanged: {
        if (popup._bound && popup.inputDevice !== "")
            vstModel.setCurrenDevice(popup.inputDevice, popup.deviceType)
    }

    // x limited to [left, right - w], y to [top, bottom - h]; the left or
    // top edge wins when the window is larger than the area.
    function clampToArea(x, y, left, top, right, bottom, w, h) {
        var bounds = [x, y, left, top, right, bottom, w, h]
        for (var i = 0; i < bounds.length; ++i) {
            if (typeof bounds[i] !== "number" || !isFinite(bounds[i]))
                return Qt.point(x, y)
        }
        return Qt.point(Math.max(left, Math.min(x, right - w)), Math.max(top, Math.min(y, bottom - h)))
    }

    function clampWindowPosition(targetX, targetY) {
        var s = popup.screen
        if (!s)
            return Qt.point(targetX, targetY)
        var left = s.virtualX
        var top = s.virtualY
        return clampToArea(targetX, targetY, left, top, left + Math.min(s.width, s.desktopAvailableWidth),
                           top + Math.min(s.height, s.desktopAvailableHeight), popup.width, popup.height)
    }

    function showWindow(posX, posY) {
        var p = clampWindowPosition(posX, posY)
        popup.x = p.x
        popup.y = p.y
        popup.show()
        popup.raise()
        popup.requestActivate()
    }

    function suppressStayOnTop(suppress) {
        if (suppress)
            popup.flags = popup.flags & ~Qt.WindowStaysOnTopHint
        else
            popup.flags = popup.flags | Qt.WindowStaysOnTopHint
    }

    // A click elsewhere closes it, unless an editor it opened took the focus.
    onActiveChanged: {
        if (active) {
            popup._wasActive = true
        } else if (popup._wasActive && popup.visible && !popup._suppressClose) {
            popup.hide()
            popup._wasActive = false
        }
    }
    onVisibleChanged: {
        if (!visible) {
            popup._wasActive = false
            rowMenu.hide()
        }
    }

    Connections {
        target: (typeof vstManager !== "undefined") ? vstManager : null
        ignoreUnknownSignals: true
        function onCloseAllVstPopupsRequested(channelName) {
            if (channelName === "" || channelName !== popup.inputDevice)
                popup.hide()
        }
    }

    // The menu's "View details": the editor comes to the front while the
    // popup stays open behind it.
    function viewDetails(row) {
        popup._suppressClose = true
        // The editor window takes the activation, maybe only after the
        // suppression ends: the popup then waits to be active again before
        // a click elsewhere closes it.
        popup._wasActive = false
        popup.suppressStayOnTop(true)
        popup.lower()
        vstModel.toggleVstView(row)
        rowMenu.hide()
        Qt.callLater(function () {  // qmllint disable type
            popup._suppressClose = false
            popup.suppressStayOnTop(false)
        })
    }

    // The menu's "Remove": the row slides out, then goes. The plug-in is
    // remembered, not only its row: the list may change in the meantime.
    function removeRow(row) {
        var item = listView.itemAtIndex(row)
        if (row < 0 || !item)
            return
        var info = vstModel.get(row)
        removeTimer.itemIndex = row
        removeTimer.filePath = info.vstFilePath  // qmllint disable
        removeTimer.vstName = info.vstName
        item.slideOut()
        removeTimer.start()
    }

    function rowOf(filePath, vstName) {
        for (var i = 0; i < vstModel.count; ++i) {
            var info = vstModel.get(i)
            if (info.vstFilePath === filePath && info.vstName === vstName)  // qmllint disable
                return i
        }
        return -1
    }

    Timer {
        id: removeTimer
        property int itemIndex: -1
        property string filePath: ""
        property string vstName: ""
        interval: 500
        onTriggered: {
            var info = vstModel.get(itemIndex)
            var row = (info.vstFilePath === filePath && info.vstName === vstName) ? itemIndex  // qmllint disable
                                                                                  : popup.rowOf(filePath, vstName)
            if (row >= 0)
                vstModel.remove(row)
            itemIndex = -1
        }
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 4
        color: "#1F2028"
        border.width: 1
        border.color: Utils.white_16

        Item {
            id: titleBar
            objectName: "titleBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 48

            WindowDragArea {
                anchors.fill: parent
                cursorShape: Qt.ArrowCursor
                targetWindow: popup
                keepInside: function (x, y) {
                    return popup.clampWindowPosition(x, y)
                }
            }

            Row {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("VST Plugin")
                    textFormat: Text.PlainText
                    color: Utils.white
                    font.bold: true
                    font.pixelSize: 16
                    font.family: Utils.fontFamily
                }

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 16
                    radius: 2
                    color: "#0A0B10"
                    border.width: 1.6
                    border.color: "#444652"
                    Text {
                        anchors.centerIn: parent
                        text: qsTr("BETA")
                        textFormat: Text.PlainText
                        color: "#7E808B"
                        font.bold: true
                        font.pixelSize: 10
                        font.family: "Segoe UI"
                    }
                }

                ImageButton {
                    objectName: "helpButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    imageSrc: "qrc:/res/help_icon.png"
                    hoverImageSrc: "qrc:/res/help_icon_hover.png"
                    tipText: qsTr("First, record a sound clip. Click to select different VST effects processors. When playing back, you can hear the sound effect processed by VST.")
                }
            }

            ImageButton {
                id: closeButton
                objectName: "closeButton"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.top: parent.top
                anchors.topMargin: 12
                width: 24
                height: 24
                imageSrc: "qrc:/res/popup_close.png"
                hoverImageSrc: "qrc:/res/popup_close_hover.png"
                tipText: qsTr("关闭")
                onClicked: popup.hide()
            }

            Row {
                id: addPlugins
                objectName: "addPlugins"
                anchors.right: closeButton.left
                anchors.rightMargin: 16
                anchors.verticalCenter: closeButton.verticalCenter
                spacing: 4

                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    sourceSize.width: 24
                    sourceSize.height: 24
                    source: addArea.containsMouse ? "qrc:/res/import_icon_hover.svg" : "qrc:/res/import_icon.svg"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Add Plugins")
                    textFormat: Text.PlainText
                    color: "#576EF6"
                    font.bold: true
                    font.pixelSize: 14
                    font.underline: addArea.containsMouse
                    font.family: Utils.fontFamily
                }
            }
            MouseArea {
                id: addArea
                anchors.fill: addPlugins
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: popup.openPluginManager()
            }
        }

        Rectangle {
            id: panel
            anchors.top: titleBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.bottomMargin: 11
            color: "#14151B"
            border.width: 1
            border.color: "#30313C"
            radius: 4

            ListView {
                id: listView
                objectName: "vstList"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: previewBar.top
                anchors.margins: 8
                anchors.bottomMargin: 12
                clip: true
                spacing: 2
                model: vstModel
                interactive: !rowMenu.visible
                boundsBehavior: Flickable.StopAtBounds
                property int dragIndex: -1
                readonly property bool canScroll: contentHeight > height
                readonly property bool atEnd: contentY + height >= contentHeight - 2

                move: Transition { NumberAnimation { properties: "y"; duration: 200 } }
                displaced: Transition { NumberAnimation { properties: "y"; duration: 200 } }

                delegate: Item {
                    id: row
                    objectName: "vstRow"
                    width: listView.width
                    height: 36
                    property bool dragMoved: false
                    readonly property alias rowArea: rowArea
                    readonly property alias moreButton: moreButton

                    function slideOut() { slide.start() }

                    NumberAnimation {
                        id: slide
                        target: content
                        property: "x"
                        to: listView.width
                        duration: 500
                        easing.type: Easing.InOutQuad
                    }

                    Rectangle {
                        id: content
                        width: parent.width
                        height: parent.height
                        radius: 4
                        color: rowArea.containsMouse || rowArea.pressed ? "#1FFFFFFF" : "transparent"

                        Rectangle {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            height: 1
                            color: "#1FFFFFFF"
                        }

                        MouseArea {
                            id: rowArea
                            anchors.fill: parent
                            hoverEnabled: true
                            preventStealing: true
                            onPressed: {
                                listView.dragIndex = index
                                row.dragMoved = false
                            }
                            onPositionChanged: function (mouse) {
                                if (!pressed || listView.dragIndex < 0)
                                    return
                                var p = rowArea.mapToItem(listView.contentItem, mouse.x, mouse.y)
                                var target = listView.indexAt(p.x, p.y)
                                if (target < 0 || target === listView.dragIndex)
                                    return
                                console.log("VstPopup ---drag move from=" + listView.dragIndex + " to=" + target)
                                row.dragMoved = true
                                vstModel.move(listView.dragIndex, target)
                                listView.dragIndex = target
                            }
                            onReleased: listView.dragIndex = -1
                            onCanceled: listView.dragIndex = -1
                            onClicked: {
                                if (row.dragMoved || model.vstState < 0)
                                    return
                                model.vstState = model.vstState === 1 ? 0 : 1
                            }
                        }

                        Text {
                            anchors.left: parent.left
                            anchors.leftMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            width: 240
                            text: model.vstName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Utils.white
                            font.pixelSize: 14
                            font.family: Utils.fontFamily
                        }

                        Row {
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8

                            Image {
                                objectName: "failedIcon"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 20
                                height: 20
                                visible: model.vstState < 0
                                source: "qrc:/res/load_failed.png"
                                MouseArea {
                                    id: failedArea
                                    anchors.fill: parent
                                    hoverEnabled: true
                                }
                                CustomTooltip {
                                    text: qsTr("VST Plugin Failed to Load")
                                    showTooltip: failedArea.containsMouse
                                }
                            }

                            // Shows the state only; a click on the row switches it.
                            Rectangle {
                                objectName: "stateSwitch"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 32
                                height: 18
                                radius: 9
                                readonly property bool on: model.vstState === 1
                                color: on ? "#4785FF" : "#1FFFFFFF"
                                Rectangle {
                                    width: 12
                                    height: 12
                                    radius: 6
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: parent.on ? parent.width - width - 3 : 3
                                    color: parent.on ? "#FFFFFF" : "#0D0E12"
                                    Behavior on x { NumberAnimation { duration: 120 } }
                                }
                            }

                            ImageButton {
                                id: moreButton
                                objectName: "moreButton"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 26
                                height: 26
                                imageSrc: "qrc:/res/more_icon.svg"
                                hoverImageSrc: "qrc:/res/more_icon_hover.svg"
                                tipText: qsTr("更多")
                                onClicked: popup.toggleRowMenu(index, moreButton)
                            }
                        }

                        CustomTooltip {
                            text: model.vstFilePath !== "" ? model.vstName + "\n" + model.vstFilePath : model.vstName
                            showTooltip: rowArea.containsMouse && !rowArea.pressed
                            maxTextWidth: popup.width - 40
                        }
                    }
                }

                footer: Item {
                    width: listView.width
                    height: 24
                    Text {
                        anchors.centerIn: parent
                        text: qsTr("You've reached the bottom.")
                        textFormat: Text.PlainText
                        color: "#4DFFFFFF"
                        font.pixelSize: 12
                        font.family: Utils.fontFamily
                        opacity: listView.canScroll && listView.atEnd ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 120 } }
                    }
                }

                // A thin bar of its own, only when the rows overflow.
                Rectangle {
                    id: scrollThumb
                    objectName: "scrollThumb"
                    visible: listView.canScroll
                    x: listView.width - width
                    width: 4
                    radius: 2
                    color: "#1FFFFFFF"
                    height: listView.canScroll ? Math.max(4, listView.height * listView.height / listView.contentHeight)
                                               : 0
                    y: listView.canScroll
                       ? (listView.contentY - listView.originY) / (listView.contentHeight - listView.height)
                         * (listView.height - height)
                       : 0
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -4
                        property real pressY: 0
                        property real pressContentY: 0
                        onPressed: function (mouse) {
                            pressY = mapToItem(listView, mouse.x, mouse.y).y
                            pressContentY = listView.contentY
                        }
                        onPositionChanged: function (mouse) {
                            var range = listView.height - scrollThumb.height
                            if (range <= 0)
                                return
                            var dy = mapToItem(listView, mouse.x, mouse.y).y - pressY
                            var span = listView.contentHeight - listView.height
                            listView.contentY = Math.max(listView.originY, Math.min(listView.originY + span,
                                                         pressContentY + dy * span / range))
                        }
                    }
                }
            }

            Column {
                objectName: "emptyState"
                visible: vstModel.count === 0
                anchors.horizontalCenter: listView.horizontalCenter
                anchors.top: listView.top
                anchors.topMargin: 36
                spacing: 8
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 59
                    height: 59
                    source: "qrc:/res/list_empty.png"
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("No VST plugins found")
                    textFormat: Text.PlainText
                    color: Utils.white_50
                    font.pixelSize: 14
                    font.family: Utils.fontFamily
                }
            }

            Item {
                id: previewBar
                objectName: "previewBar"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                width: 352
                height: 56

                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    height: 48
                    radius: 28
                    color: "#1F2027"
                }

                Row {
                    anchors.fill: parent
                    spacing: 4

                    ImageButton {
                        id: recordButton
                        objectName: "recordButton"
                        width: 56
                        height: 56
                        imageSrc: vstModel.isRecording ? "qrc:/res/record_start.png" : "qrc:/res/record_stop.png"
                        hoverImageSrc: vstModel.isRecording ? "qrc:/res/record_start_hover.png"
                                                            : "qrc:/res/record_stop_hover.png"
                        tipText: vstModel.isRecording ? qsTr("停止") : qsTr("录制")
                        onClicked: {
                            if (vstModel.isRecording)
                                vstModel.stopRecording()
                            else
                                vstModel.startRecording()
                        }
                    }

                    Text {
                        objectName: "timeText"
                        width: 52
                        anchors.verticalCenter: parent.verticalCenter
                        text: recorderLevel.formatTime()
                        textFormat: Text.PlainText
                        color: Utils.white
                        font.pixelSize: 16
                        font.family: Utils.fontFamily
                    }

                    ImageButton {
                        id: playButton
                        objectName: "playButton"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        enabled: !vstModel.isRecording && vstModel.hasRecording
                        imageSrc: vstModel.isPlaying ? "qrc:/res/play.png"
                                                     : (enabled ? "qrc:/res/stop_enable.png"
                                                                : "qrc:/res/stop_disable.png")
                        tipText: vstModel.isPlaying ? qsTr("停止") : qsTr("播放")
                        onClicked: {
                            if (vstModel.isPlaying)
                                vstModel.stopPlayback()
                            else if (!vstModel.isRecording && vstModel.hasRecording)
                                vstModel.startPlayback()
                        }
                    }

                    Item { width: 8; height: 1 }

                    RecorderLevel {
                        id: recorderLevel
                        objectName: "recorderLevel"
                        anchors.verticalCenter: parent.verticalCenter
                        width: previewBar.width - x - 18
                        height: 40
                        listModel: vstModel
                    }
                }
            }
        }
    }

    function openPluginManager() {
        if (typeof mainWindow === "undefined" || !mainWindow || typeof mainWindow.showPluginManager !== "function")
            return
        popup.suppressStayOnTop(true)
        mainWindow.showPluginManager(false, popup.x + 24, popup.y + 24, popup)
    }

    function toggleRowMenu(row, button) {
        if (rowMenu.visible && rowMenu.index === row) {
            rowMenu.hide()
            return
        }
        rowMenu.index = row
        var corner = button.mapToGlobal(button.width, 0)
        rowMenu.x = corner.x
        rowMenu.y = corner.y
        if (typeof Resize !== "undefined" && Resize)
            Resize.setIsPress()
        rowMenu.show()
        Qt.callLater(function () {  // qmllint disable type
            if (typeof Resize !== "undefined" && Resize && rowMenu.visible)
                Resize.addExclusionArea(Qt.rect(rowMenu.x, rowMenu.y, rowMenu.width, rowMenu.height))
        })
    }

    Window {
        id: rowMenu
        objectName: "rowMenu"
        property int index: -1
        readonly property bool canMoveUp: index > 0
        readonly property bool canMoveDown: index >= 0 && index < vstModel.count - 1
        transientParent: popup
        // A popup window: it does not take the activation from the insert
        // popup, which would close both.
        flags: Qt.Popup | Qt.FramelessWindowHint | Qt.NoDropShadowWindowHint
        color: "transparent"
        width: 150
        height: menuColumn.implicitHeight + 20
        visible: false

        onActiveChanged: {
            if (!active && visible)
                hide()
        }
        onVisibleChanged: {
            if (!visible && typeof Resize !== "undefined" && Resize)
                Resize.clearExclusionAreas()
        }

        Connections {
            target: (typeof Resize !== "undefined") ? Resize : null
            ignoreUnknownSignals: true
            function onIsPressChanged() { rowMenu.hide() }
        }

        function moveUp() {
            if (!canMoveUp)
                return
            vstModel.move(index, index - 1)
            index = index - 1
            hide()
        }
        function moveDown() {
            if (!canMoveDown)
                return
            vstModel.move(index, index + 1)
            index = index + 1
            hide()
        }

        Rectangle {
            anchors.fill: parent
            color: Utils.menuBgColor
            radius: 4
            border.width: 1
            border.color: Utils.white_16

            Column {
                id: menuColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                spacing: 5

                Repeater {
                    model: [
                        { "name": "details", "text": qsTr("View details"), "icon": "", "iconOff": "" },
                        { "name": "up", "text": qsTr("Move up"), "icon": "qrc:/res/move_up.png",
                          "iconOff": "qrc:/res/move_up_disable.png" },
                        { "name": "down", "text": qsTr("Move down"), "icon": "qrc:/res/move_down.png",
                          "iconOff": "qrc:/res/move_down_disable.png" },
                        { "name": "remove", "text": qsTr("Remove"), "icon": "", "iconOff": "" }
                    ]
                    delegate: Rectangle {
                        objectName: "menu_" + modelData.name
                        readonly property bool entryEnabled: modelData.name === "up" ? rowMenu.canMoveUp
                                                             : (modelData.name === "down" ? rowMenu.canMoveDown : true)
                        width: menuColumn.width
                        height: 36
                        radius: 4
                        color: entryArea.containsMouse && entryEnabled ? Utils.white_12 : "transparent"

                        Image {
                            anchors.left: parent.left
                            anchors.leftMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                            visible: modelData.icon !== ""
                            source: parent.entryEnabled ? modelData.icon : modelData.iconOff
                        }
                        Text {
                            anchors.left: parent.left
                            anchors.leftMargin: 32
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.text
                            textFormat: Text.PlainText
                            color: parent.entryEnabled ? Utils.white : Utils.white_30
                            font.pixelSize: 14
                            font.family: Utils.fontFamily
                        }
                        MouseArea {
                            id: entryArea
                            anchors.fill: parent
                            hoverEnabled: true
                            enabled: parent.entryEnabled
                            onClicked: popup.menuAction(modelData.name)
                        }
                    }
                }
            }
        }
    }

    function menuAction(name) {
        var row = rowMenu.index
        if (name === "details") {
            popup.viewDetails(row)
        } else if (name === "up") {
            rowMenu.moveUp()
        } else if (name === "down") {
            rowMenu.moveDown()
        } else if (name === "remove") {
            if (row >= 0)
                popup.removeRow(row)
            rowMenu.hide()
        }
    }
}
