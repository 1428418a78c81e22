import QtQuick
import QtTest

TestCase {
    id: testCase
    name: "DebugPopup"
    when: windowShown

    property var popup: null

    function init() {
        failOnWarning(/^(?!This plugin does not support).*/)
        mocks.reset()
        var component = Qt.createComponent("qrc:/DebugPopup.qml")
        compare(component.status, Component.Ready, component.errorString())
        popup = createTemporaryObject(component, testCase)
        verify(popup)
    }

    function cleanup() {
        if (popup)
            popup.hide()
        popup = null
    }

    // Shown and laid out at its own size.
    function open() {
        popup.openCentered()
        tryCompare(popup.contentItem, "width", 360)
        tryCompare(popup.contentItem, "height", 600)
    }

    function child(name) {
        var c = findChild(popup.contentItem, name)
        verify(c, name)
        return c
    }

    // The status line starts empty, or tells a decoding still running (the
    // stored music decoding since the start).
    function test_openCentered_data() {
        return [
            { tag: "idle", decoding: "", status: "" },
            { tag: "decoding", decoding: "正在解码: loop.wav", status: "正在解码: loop.wav" }
        ]
    }
    function test_openCentered(data) {
        widgetContainer.musicName = "loop.wav"
        widgetContainer.in1Active = true
        widgetContainer.decodingStatus = data.decoding
        popup.statusText = "old"
        open()
        verify(popup.visible)
        compare(popup.width, 360)
        compare(popup.height, 600)
        compare(child("driverVersions").text, "ToneBenchStream.driver: 1.0.2\nToneBenchChat.driver: 未安装")
        compare(child("musicFileLabel").text, "当前文件: loop.wav")
        verify(child("in1Switch").checked)
        verify(child("pickMusicButton").enabled)
        compare(popup.statusText, data.status)
        // Opening sets the switch: debugIn1Replace is not called.
        compare(widgetContainer.calls, [])
    }

    // The switch shows what debugIn1Replace answered: a cancelled file
    // choice leaves it off, with the pick button disabled.
    function test_in1Switch_data() {
        return [
            { tag: "cancelled", result: false, checked: false },
            { tag: "file chosen", result: true, checked: true }
        ]
    }
    function test_in1Switch(data) {
        open()
        widgetContainer.in1Result = data.result
        var sw = child("in1Switch")
        mouseClick(sw)
        compare(widgetContainer.calls, ["debugIn1Replace true"])
        compare(sw.checked, data.checked)
        compare(child("pickMusicButton").enabled, data.checked)
    }

    // The replacement switched itself off (its file was too long): the
    // switch follows with the status, without calling debugIn1Replace.
    function test_in1SwitchFollowsTheStatus() {
        widgetContainer.in1Active = true
        open()
        verify(child("in1Switch").checked)
        widgetContainer.in1Active = false
        widgetContainer.in1MusicStatusChanged("解码失败: 文件太长(超过 12 分钟): a.wav, 已恢复真实 In1 输入")
        verify(!child("in1Switch").checked)
        verify(!child("pickMusicButton").enabled)
        compare(widgetContainer.calls, [])
    }

    function test_logsCollected_data() {
        return [
            { tag: "saved", ok: true, path: "/tmp/x/ToneBenchLogs_1.zip", status: "日志已保存:\n/tmp/x/ToneBenchLogs_1.zip" },
            { tag: "failed", ok: false, path: "/tmp/x", status: "日志保存失败。" },
            { tag: "cancelled", ok: false, path: "", status: "已取消。" }
        ]
    }
    function test_logsCollected(data) {
        open()
        var save = child("saveLogsButton")
        mouseClick(save)
        compare(widgetContainer.calls, ["collectLogs"])
        verify(!save.enabled)
        compare(popup.statusText, "请选择保存目录…")
        widgetContainer.logsCollected(data.ok, data.path)
        compare(popup.statusText, data.status)
        verify(save.enabled)
    }

    // The headphone and OTG recordings exclude each other; stopping any
    // recording stops them all.
    function test_recordings() {
        open()
        var hp = child("recordHpButton")
        var otg = child("recordOtgButton")
        var stream = child("recordStreamButton")
        mouseClick(hp)
        verify(!otg.enabled)
        mouseClick(stream)
        compare(widgetContainer.calls, ["startDebugRecordHp", "startDebugRecordStream"])
        verify(hp.active && stream.active)
        compare(hp.text, "⏹ 停止录制耳机")
        mouseClick(stream)
        compare(widgetContainer.calls[2], "stopDebugRecord")
        verify(!hp.active && !stream.active)
        verify(otg.enabled)
        compare(hp.text, "⏺ 录制耳机输出")
    }

    // A recording that could not start (its folder or file could not be
    // made) leaves its button off and says so.
    function test_recordingThatCannotStart() {
        open()
        widgetContainer.recordingStarts = false
        var chat = child("recordChatButton")
        mouseClick(chat)
        compare(widgetContainer.calls, ["startDebugRecordChat"])
        verify(!chat.active)
        compare(chat.text, "⏺ 录制 Chat Out")
        compare(popup.statusText, "录制失败：无法写入录制目录")
        widgetContainer.recordingStarts = true
        mouseClick(chat)
        verify(chat.active)
    }

    function test_switchesAndStatus() {
        open()
        var audio = child("audioProcessingSwitch")
        verify(audio.checked)
        mouseClick(audio)
        compare(audioManager.calls, ["setAudioProcessingEnabled false"])
        compare(popup.statusText, "所有音频处理已停止，可检查 CPU 占用")
        var release = child("releaseSwitch")
        mouseClick(release)
        compare(appVersionManager.isRelease, false)
        compare(popup.statusText, "已切换至测试环境，重启后生效")
        widgetContainer.in1MusicStatusChanged("已选择: a.wav")
        compare(popup.statusText, "已选择: a.wav")
        widgetContainer.in1MusicFileChanged("")
        compare(child("musicFileLabel").text, "未选择文件")
    }
}
