import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Utils 1.0
import "basics"

// The developer window (Shift+M): the virtual driver's versions, recordings
// of the output mixes, the audio processing and release switches, "In 1"
// replaced by a music file, and the log folders. Its texts are the
// developers' own and are not translated.
Window {
    id: debugWindow

    flags: Qt.Dialog | Qt.FramelessWindowHint
    modality: Qt.NonModal
    width: 360
    height: 600
    visible: false
    color: "transparent"
    title: "开发者页面"

    readonly property var container: typeof widgetContainer !== "undefined" ? widgetContainer : null
    readonly property var audio: typeof audioManager !== "undefined" ? audioManager : null
    readonly property var versions: typeof appVersionManager !== "undefined" ? appVersionManager : null

    // Which output records; the headphone and OTG recordings exclude each other.
    property bool recordingHp: false
    property bool recordingOtg: false
    property bool recordingStream: false
    property bool recordingChat: false
    // Set while the In 1 switch is moved from code, so its handler stays out.
    property bool in1Guard: false
    property string statusText: ""
    property string driverText: ""

    function refreshDriverVersions() {
        driverText = container ? container.virtualDriverVersion().join("\n") : ""
    }

    function fileLabelFor(name) {
        return name && name.length > 0 ? "当前文件: " + name : "未选择文件"
    }

    function stopAllRecordings() {
        if (container)
            container.stopDebugRecord()
        recordingHp = false
        recordingOtg = false
        recordingStream = false
        recordingChat = false
    }

    function toggleRecording(kind) {
        var running = recordingHp || recordingOtg || recordingStream || recordingChat
        var on = !(kind === "hp" ? recordingHp : kind === "otg" ? recordingOtg
                                 : kind === "stream" ? recordingStream : recordingChat)
        if (!on) {
            stopAllRecordings()
            return
        }
        if (!container)
            return
        var started = kind === "hp" ? container.startDebugRecordHp()
                    : kind === "otg" ? container.startDebugRecordOtg()
                    : kind === "stream" ? container.startDebugRecordStream()
                    : container.startDebugRecordChat()
        // The recording folder or its file could not be made: nothing records.
        if (started === false) {
            statusText = "录制失败：无法写入录制目录"
            return
        }
        if (kind === "hp")
            recordingHp = true
        else if (kind === "otg")
            recordingOtg = true
        else if (kind === "stream")
            recordingStream = true
        else
            recordingChat = true
    }

    function setIn1Switch(on) {
        in1Guard = true
        in1Switch.checked = on
        pickButton.enabled = on
        in1Guard = false
    }

    function openCentered() {
        // A decoding started before the window opened (the stored music at
        // start) is still told.
        statusText = container ? container.debugIn1DecodingStatus() : ""
        saveLogsButton.enabled = true
        refreshDriverVersions()
        fileLabel.text = fileLabelFor(container ? container.debugIn1MusicName() : "")
        setIn1Switch(container ? container.debugIn1ReplaceActive() : false)
        var owner = transientParent
        if (owner) {
            x = owner.x + Math.round((owner.width - width) / 2)
            y = owner.y + Math.round((owner.height - height) / 2)
        }
        show()
        raise()
        requestActivate()
    }

    Connections {
        target: debugWindow.container
        function onLogsCollected(ok, path) {
            saveLogsButton.enabled = true
            if (ok)
                debugWindow.statusText = "日志已保存:\n" + path
            else if (path && path.length > 0)
                debugWindow.statusText = "日志保存失败。"
            else
                debugWindow.statusText = "已取消。"
        }
        function onIn1MusicStatusChanged(msg) {
            debugWindow.statusText = msg
            // The replacement switches itself off when its file is refused.
            debugWindow.setIn1Switch(debugWindow.container.debugIn1ReplaceActive())
        }
        function onIn1MusicFileChanged(fileName) {
            fileLabel.text = debugWindow.fileLabelFor(fileName)
        }
    }

    // A 36 px button of the window; `active` draws it as a running recording.
    component DebugButton: Rectangle {
        id: button
        property alias text: label.text
        property bool active: false
        signal clicked()

        height: 36
        radius: 4
        opacity: enabled ? 1.0 : 0.4
        color: active ? Qt.rgba(1, 80 / 255, 80 / 255, 0.25)
                      : (buttonArea.containsMouse && enabled ? Utils.white_20 : Utils.white_12)
        border.width: active ? 1 : 0
        border.color: Qt.rgba(1, 80 / 255, 80 / 255, 0.5)

        Text {
            id: label
            anchors.centerIn: parent
            width: parent.width - 8
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            color: Utils.white
            font.pixelSize: 13
            font.family: Utils.fontFamily
        }
        MouseArea {
            id: buttonArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }

    // A switch with a 44 x 24 track and an 18 px knob.
    component DebugSwitch: Switch {
        id: control
        property color onColor: "#4CAF50"
        property color offColor: Utils.white_20
        padding: 0
        spacing: 8
        indicator: Rectangle {
            x: control.leftPadding
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 44
            implicitHeight: 24
            radius: 12
            color: control.checked ? control.onColor : control.offColor
            Rectangle {
                width: 18
                height: 18
                radius: 9
                y: 3
                x: control.checked ? parent.width - width - 3 : 3
                color: Utils.white
                Behavior on x { NumberAnimation { duration: 150 } }
            }
        }
        contentItem: Text {
            leftPadding: control.indicator.width + control.spacing
            verticalAlignment: Text.AlignVCenter
            text: control.text
            color: Utils.white
            font.pixelSize: 13
            font.family: Utils.fontFamily
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Utils.menuBgColor
        radius: 8
        border.width: 1
        border.color: Utils.white_16
    }

    Item {
        id: titleBar
        width: parent.width
        height: 40

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "开发者页面"
            color: Utils.white
            font.pixelSize: 14
            font.bold: true
            font.family: Utils.fontFamily
        }

        // Dragging the title bar, but for the close mark, moves the window.
        WindowDragArea {
            anchors.fill: parent
            anchors.rightMargin: 40
            cursorShape: Qt.ArrowCursor
            targetWindow: debugWindow
        }

        Text {
            id: closeMark
            objectName: "debugCloseButton"
            anchors.right: parent.right
            anchors.top: parent.top
            width: 40
            height: 40
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "✕"
            color: closeArea.containsMouse ? Utils.white : Utils.white_70
            font.pixelSize: 14
            MouseArea {
                id: closeArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: debugWindow.hide()
            }
        }
    }

    Column {
        id: content
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        anchors.topMargin: 0
        spacing: 12

        Column {
            width: parent.width
            spacing: 4
            Text {
                text: "虚拟驱动版本 (CFBundleVersion)"
                color: Utils.white_70
                font.pixelSize: 12
                font.family: Utils.fontFamily
            }
            Text {
                objectName: "driverVersions"
                width: parent.width
                text: debugWindow.driverText
                color: Utils.white
                font.pixelSize: 12
                font.family: Utils.fontFamily
                wrapMode: Text.WrapAnywhere
            }
        }

        Grid {
            width: parent.width
            columns: 2
            spacing: 8
            DebugButton {
                objectName: "recordHpButton"
                width: (content.width - 8) / 2
                active: debugWindow.recordingHp
                enabled: !debugWindow.recordingOtg
                text: active ? "⏹ 停止录制耳机" : "⏺ 录制耳机输出"
                onClicked: debugWindow.toggleRecording("hp")
            }
            DebugButton {
                objectName: "recordOtgButton"
                width: (content.width - 8) / 2
                active: debugWindow.recordingOtg
                enabled: !debugWindow.recordingHp
                text: active ? "⏹ 停止录制 OTG" : "⏺ 录制 OTG 输出"
                onClicked: debugWindow.toggleRecording("otg")
            }
            DebugButton {
                objectName: "recordStreamButton"
                width: (content.width - 8) / 2
                active: debugWindow.recordingStream
                text: active ? "⏹ 停止录制 Stream" : "⏺ 录制 Stream Out"
                onClicked: debugWindow.toggleRecording("stream")
            }
            DebugButton {
                objectName: "recordChatButton"
                width: (content.width - 8) / 2
                active: debugWindow.recordingChat
                text: active ? "⏹ 停止录制 Chat" : "⏺ 录制 Chat Out"
                onClicked: debugWindow.toggleRecording("chat")
            }
        }

        DebugButton {
            objectName: "openRecordDirButton"
            width: parent.width
            text: "打开录制目录"
            onClicked: if (debugWindow.container) debugWindow.container.openDebugRecordDir()
        }

        DebugSwitch {
            id: audioSwitch
            objectName: "audioProcessingSwitch"
            checked: true
            onColor: "#4CAF50"
            offColor: "#F44336"
            text: checked ? "🟢 音频处理运行中" : "🔴 音频处理已停止"
            onToggled: {
                if (debugWindow.audio)
                    debugWindow.audio.setAudioProcessingEnabled(checked)
                debugWindow.statusText = checked ? "音频处理已恢复，R2 输出和电平引擎已重启"
                                                 : "所有音频处理已停止，可检查 CPU 占用"
            }
        }

        DebugSwitch {
            id: releaseSwitch
            objectName: "releaseSwitch"
            checked: debugWindow.versions ? debugWindow.versions.isRelease : true
            text: "正式环境 (ISRELEASE)"
            onToggled: {
                if (debugWindow.versions)
                    debugWindow.versions.isRelease = checked
                debugWindow.statusText = checked ? "已切换至正式环境，重启后生效" : "已切换至测试环境，重启后生效"
            }
        }

        DebugSwitch {
            id: in1Switch
            objectName: "in1Switch"
            text: "🎵 用本地音乐替代 In1 输入"
            onToggled: {
                if (debugWindow.in1Guard)
                    return
                var on = debugWindow.container ? debugWindow.container.debugIn1Replace(checked) : false
                debugWindow.setIn1Switch(on)
            }
        }

        Row {
            width: parent.width
            spacing: 8
            DebugButton {
                id: pickButton
                objectName: "pickMusicButton"
                width: 120
                height: 32
                enabled: false
                text: "选择音乐文件…"
                onClicked: {
                    if (!debugWindow.container)
                        return
                    var name = debugWindow.container.debugIn1PickFile()
                    if (name && name.length > 0)
                        fileLabel.text = "当前文件: " + name
                }
            }
            Text {
                id: fileLabel
                objectName: "musicFileLabel"
                width: parent.width - pickButton.width - 8
                anchors.verticalCenter: parent.verticalCenter
                text: "未选择文件"
                elide: Text.ElideMiddle
                color: Utils.white_70
                font.pixelSize: 12
                font.family: Utils.fontFamily
            }
        }

        DebugButton {
            objectName: "openLogDirButton"
            width: parent.width
            text: "打开日志目录"
            onClicked: if (debugWindow.container) debugWindow.container.openDebugLogDir()
        }

        DebugButton {
            id: saveLogsButton
            objectName: "saveLogsButton"
            width: parent.width
            height: 40
            text: "保存日志"
            onClicked: {
                enabled = false
                debugWindow.statusText = "请选择保存目录…"
                if (debugWindow.container)
                    debugWindow.container.collectLogs()
            }
        }

        Text {
            objectName: "debugStatus"
            width: parent.width
            height: Math.max(0, content.height - y)
            text: debugWindow.statusText
            color: Utils.white_70
            font.pixelSize: 12
            font.family: Utils.fontFamily
            wrapMode: Text.WrapAnywhere
        }
    }
}
