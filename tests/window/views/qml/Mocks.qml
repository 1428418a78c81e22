import QtQuick

// Stand-ins for the program's objects the views reach by name. Each records
// its calls as strings in `calls`, in order.
QtObject {
    id: mocks

    function clearCalls() {
        for (var m of [widgetContainer, audioManager, configManager, languageManager, sessionManager,
                       vstManager, resize])
            m.calls = []
        resize.areas = []
    }

    function reset() {
        clearCalls()
        widgetContainer.soundPadVisible = true
        widgetContainer.relaysClose = false
        widgetContainer.currentFirmwareVersion = ""
        widgetContainer.in1Result = false
        widgetContainer.in1Active = false
        widgetContainer.musicName = ""
        widgetContainer.decodingStatus = ""
        widgetContainer.recordingStarts = true
        audioManager.currentDevice = "KT40 Live"
        configManager.mode = 0
        languageManager.currentLanguage = "English"
        appVersionManager.isRelease = true
    }

    property QtObject widgetContainer: QtObject {
        property var calls: []
        property bool soundPadVisible: true
        property string currentFirmwareVersion: ""
        property bool in1Result: false
        property bool in1Active: false
        property string musicName: ""
        property string decodingStatus: ""
        property bool recordingStarts: true
        signal closeAllQmlPopups(int exceptType)
        signal logsCollected(bool ok, string path)
        signal in1MusicStatusChanged(string msg)
        signal in1MusicFileChanged(string fileName)
        function log(text) { calls = calls.concat([text]) }
        // As the program's container does, when set: the QML popups close too.
        property bool relaysClose: false
        function closeOtherPopups(t) {
            log("closeOtherPopups " + t)
            if (relaysClose)
                closeAllQmlPopups(t)
        }
        function setSettingVisible(v) { log("setSettingVisible " + v) }
        function initSettingWidget() { log("initSettingWidget") }
        function initUpgradeWidget() { log("initUpgradeWidget") }
        function initSoundPadWidget() { log("initSoundPadWidget") }
        function setSoundPadVisible(v, save) {
            log("setSoundPadVisible " + v + (save === undefined ? "" : " " + save))
            soundPadVisible = v
        }
        function restoreSoundPadVisibleFromConfig() { log("restoreSoundPadVisibleFromConfig") }
        function onCloseOtgMonitor(open) { log("onCloseOtgMonitor " + open) }
        function onCloseMicMonitor(open) { log("onCloseMicMonitor " + open) }
        function setLanguageStyle(english) { log("setLanguageStyle " + english) }
        function collectLogs() { log("collectLogs") }
        function setSoundPadRect(x, y, w, h) { log("setSoundPadRect") }
        function forwardDragEnterToSoundPad(x, y) { log("dragEnter") }
        function forwardDragMoveToSoundPad(x, y) { log("dragMove") }
        function forwardDropToSoundPad(urls, x, y) { log("drop " + JSON.stringify(urls)) }
        function forwardDragLeaveToSoundPad() { log("dragLeave") }
        function virtualDriverVersion() { return ["ToneBenchStream.driver: 1.0.2", "ToneBenchChat.driver: 未安装"] }
        function startDebugRecordHp() { log("startDebugRecordHp"); return recordingStarts }
        function startDebugRecordOtg() { log("startDebugRecordOtg"); return recordingStarts }
        function startDebugRecordStream() { log("startDebugRecordStream"); return recordingStarts }
        function startDebugRecordChat() { log("startDebugRecordChat"); return recordingStarts }
        function stopDebugRecord() { log("stopDebugRecord") }
        function openDebugRecordDir() { log("openDebugRecordDir") }
        function openDebugLogDir() { log("openDebugLogDir") }
        function debugIn1Replace(on) { log("debugIn1Replace " + on); return on && in1Result }
        function debugIn1PickFile() { log("debugIn1PickFile"); return musicName }
        function debugIn1ReplaceActive() { return in1Active }
        function debugIn1MusicName() { return musicName }
        function debugIn1DecodingStatus() { return decodingStatus }
    }

    property QtObject audioManager: QtObject {
        property var calls: []
        property string currentDevice: "KT40 Live"
        function clearRouteForDawMode() { calls = calls.concat(["clearRouteForDawMode"]) }
        function reparseCachedDevicesJson() { calls = calls.concat(["reparseCachedDevicesJson"]) }
        function setAudioProcessingEnabled(on) { calls = calls.concat(["setAudioProcessingEnabled " + on]) }
    }

    property QtObject configManager: QtObject {
        property var calls: []
        property int mode: 0
        function audioMode() { return mode }
        function setAudioMode(code) { calls = calls.concat(["setAudioMode " + code]); mode = code }
    }

    property QtObject languageManager: QtObject {
        property var calls: []
        property string currentLanguage: "English"
        property var availableLanguages: ["简体中文", "English"]
        property string fontFamily: "Segoe UI"
        onCurrentLanguageChanged: calls = calls.concat(["currentLanguage " + currentLanguage])
        function trKey(key) { return key }
        function trKeyArgs(key, args) { return key }
    }

    property QtObject sessionManager: QtObject {
        property var calls: []
        function closeAllSessionPopups() { calls = calls.concat(["closeAllSessionPopups/" + arguments.length]) }
    }

    property QtObject vstManager: QtObject {
        property var calls: []
        function closeAllVstPopups() { calls = calls.concat(["closeAllVstPopups"]) }
        function closeVstEditorHost() { calls = calls.concat(["closeVstEditorHost"]) }
    }

    property QtObject appVersionManager: QtObject {
        property bool isRelease: true
        property bool showUpdateLayout: false
        property string currentVersion: "1.2.8"
        property string latestVersion: ""
        property string updateDescription: ""
        property bool isLanguageEnglish: true
        property bool networkAvailable: true
        property bool isDownloading: false
        property real downloadProgress: 0
        signal downloadFinished()
        signal downloadError(string error)
        function checkForUpdates() {}
        function startDownload() {}
        function stopDownload() {}
        function installUpdate() {}
    }

    property QtObject resize: QtObject {
        property var calls: []
        signal isPressChanged()
        function setIsPress() { calls = calls.concat(["setIsPress"]) }
        property var areas: []
        function addExclusionArea(r) {
            calls = calls.concat(["addExclusionArea"])
            areas = areas.concat([[r.x, r.y, r.width, r.height]])
        }
        function clearExclusionAreas() { calls = calls.concat(["clearExclusionAreas"]) }
    }

    property var menuLinks: ({ "community": "", "guideEnglish": "", "guideChinese": "", "support": "" })
}
