import QtQuick
import QtQuick.Window
import Utils 1.0
import "menubar"

// The menu bar of the main window: Channels, Control Panel, Plugin, Audio
// Mode, Help and Join us, with their drop-down windows, each made on first
// use and kept. It also follows the audio mode of the connected interface:
// DAW and mobile mode bypass the software mixer, so the channel menu is
// closed to them and a tip explains why.
Item {
    id: menuBar

    readonly property var languageSource: typeof languageManager !== "undefined" ? languageManager : null
    property string currentLanguage: languageSource ? languageSource.currentLanguage : "English"
    property string currentAudioMode: "tonebench"
    property var dawMaskRectRef: null
    property var loadLayoutRef: null
    property var messageTipRef: null

    readonly property string switchToDawMessage: qsTr("Switched to DAW Exclusive Mode. Other apps will be muted.")
    readonly property string switchToTonebenchMessage: qsTr("Switched to Tonebench Mode.")
    readonly property string switchToMobileMessage: qsTr("Switched to Mobile Mode.")
    readonly property string dawMaskClickMessage: qsTr("ToneBench is being used exclusively by your DAW. The software mixer is disabled to prevent audio doubling. Please manage all control within your DAW, or switch Audio Mode to exit Exclusive Mode.")
    readonly property string mobileMaskClickMessage: qsTr("In Mobile Mode, the software mixer is bypassed. Your input signal is routed directly to the USB output via hardware to ensure maximum compatibility. To re-enable the mixer, please switch to the Tonebench Mode.")

    // The popup kinds of the widget container.
    readonly property int popup_None: 0
    readonly property int popup_ControlPanel: 1
    readonly property int popup_FirmwareUpgrade: 2
    readonly property int popup_SessionPopup: 3
    readonly property int popup_VstPopup: 4
    readonly property int popup_MenuDropdown: 5
    readonly property int popup_PluginManager: 6
    readonly property int popup_AppUpdate: 7

    // The drop-down windows, made on first use.
    property var channelsWindow: null
    property var helpWindow: null
    property var audioModeWindow: null
    property var languageWindow: null
    property var appUpdatePopup: null
    property var pluginManagerWindow: null

    readonly property var container: typeof widgetContainer !== "undefined" ? widgetContainer : null
    readonly property var audio: typeof audioManager !== "undefined" ? audioManager : null
    readonly property var config: typeof configManager !== "undefined" ? configManager : null
    readonly property var resize: typeof Resize !== "undefined" ? Resize : null
    readonly property var links: typeof menuLinks !== "undefined" && menuLinks ? menuLinks : ({})

    function hasDevice() {
        return audio !== null && audio.currentDevice !== undefined && audio.currentDevice !== ""
    }

    function closeOtherPopups(type) {
        if (container)
            container.closeOtherPopups(type)
    }

    function armOutsideClick() {
        if (resize)
            resize.setIsPress()
    }

    function calculateWindowRect(window) {
        return Qt.rect(window.x, window.y, window.width, window.height)
    }

    function registerWindow(window) {
        if (resize && window)
            resize.addExclusionArea(calculateWindowRect(window))
    }

    // A drop-down's area, for telling presses outside the menus, is where it
    // was placed: what the window records of its own place may be stale by
    // the next turn.
    function registerPlaced(window, x, y) {
        var area = Qt.rect(x, y, window.width, window.height)
        Qt.callLater(function () {  // qmllint disable type
            if (menuBar.resize)
                menuBar.resize.addExclusionArea(area)
        })
    }

    function openLink(address) {
        if (address && address.length > 0)
            Qt.openUrlExternally(address)
    }

    function createWindow(file) {
        var component = Qt.createComponent(file)
        if (component.status !== Component.Ready) {
            console.warn("Menu window", file, component.errorString())
            return null
        }
        return component.createObject(menuBar)
    }

    // A drop-down of the bar: Esc in it closes the innermost open menu.
    function createMenu(file) {
        var menu = createWindow(file)
        if (menu)
            menu.escapePressed.connect(closeInnermostMenu)
        return menu
    }

    // Where a button's drop-down opens: at its left edge, 4 px under it.
    // Taken from the main window: what a shown drop-down records of its own
    // place may be stale (a window manager's events can leave it at 0, 0).
    function pointUnder(button) {
        var p = button.mapToGlobal(0, button.height)
        return Qt.point(Math.round(p.x), Math.round(p.y) + 4)
    }

    function showUnder(window, button) {
        var p = pointUnder(button)
        window.showAt(p.x, p.y)
        registerPlaced(window, p.x, p.y)
    }

    // Follows the windows' reports of being shown and hidden, which come
    // on the event loop's next turn.
    readonly property bool menuOpen: (channelsWindow !== null && channelsWindow.visible)
                                     || (helpWindow !== null && helpWindow.visible)
                                     || (audioModeWindow !== null && audioModeWindow.visible)
                                     || (languageWindow !== null && languageWindow.visible)

    // Esc closes the language menu back to Help, or else every open menu.
    function closeInnermostMenu() {
        if (languageWindow && languageWindow.visible)
            languageWindow.hide()
        else
            hideAllWindows()
    }

    function hideAllWindows() {
        for (var w of [channelsWindow, helpWindow, audioModeWindow, languageWindow]) {
            if (w)
                w.hide()
        }
        if (resize)
            resize.clearExclusionAreas()
    }

    // Tips.
    function closeManualTip() {
        if (messageTipRef && messageTipRef.visible && messageTipRef.manualCloseMode)
            messageTipRef.closeMessage()
    }

    function showMaskTip() {
        if (messageTipRef)
            messageTipRef.open("error", currentAudioMode === "mobile" ? mobileMaskClickMessage
                                                                      : dawMaskClickMessage, true)
    }

    function showSwitchTip(mode) {
        var message = mode === "daw" ? switchToDawMessage
                    : mode === "mobile" ? switchToMobileMessage : switchToTonebenchMessage
        if (messageTipRef && message.trim().length > 0)
            messageTipRef.open("success", message)
    }

    // Audio modes and their configuration codes.
    function modeForCode(code) {
        return code === 1 ? "daw" : code === 3 ? "mobile" : "tonebench"
    }

    function codeForMode(mode) {
        return mode === "daw" ? 1 : mode === "mobile" ? 3 : 0
    }

    function applyAudioMode(mode, force) {
        if (mode !== "daw" && mode !== "tonebench" && mode !== "mobile")
            mode = "tonebench"
        if (mode === currentAudioMode && force !== true)
            return
        var changed = mode !== currentAudioMode
        currentAudioMode = mode
        if (mode !== "tonebench" && force !== true) {
            closeOtherPopups(popup_None)
        } else if (mode !== "tonebench" && changed) {
            // The stored mode taking effect as an interface is configured
            // (at start-up, or whenever the interface changes): the mixer's
            // popups close, but the menu the user may have open meanwhile
            // stays, but for the channel list this mode does not offer. A mode
            // already in force closes nothing.
            closeOtherPopups(popup_MenuDropdown)
            if (channelsWindow)
                channelsWindow.hide()
        }
        var mobile = mode === "mobile"
        if (container) {
            container.onCloseOtgMonitor(mobile)
            container.onCloseMicMonitor(mobile)
        }
        if (mode === "tonebench") {
            if (container)
                container.restoreSoundPadVisibleFromConfig()
            if (audio)
                audio.reparseCachedDevicesJson()
        } else {
            // The sound pad stays reachable without a mixer; its visibility
            // is not stored, so leaving the mode restores the user's choice.
            if (container)
                container.setSoundPadVisible(true, false)
            if (audio)
                audio.clearRouteForDawMode()
        }
        if (loadLayoutRef)
            loadLayoutRef.visible = mode !== "daw"
        if (force !== true && hasDevice() && config)
            config.setAudioMode(codeForMode(mode))
    }

    function syncAudioModeFromConfig() {
        if (!audio || !hasDevice() || !config)
            applyAudioMode("tonebench", true)
        else
            applyAudioMode(modeForCode(config.audioMode()), true)
    }

    // The menus.
    function openChannels() {
        if (currentAudioMode !== "tonebench") {
            closeManualTip()
            showMaskTip()
            armOutsideClick()
            return
        }
        closeOtherPopups(popup_MenuDropdown)
        if (!channelsWindow)
            channelsWindow = createMenu("menubar/ChannelsWindow.qml")
        if (channelsWindow)
            showUnder(channelsWindow, channelsButton)
        armOutsideClick()
    }

    function showControlPanel() {
        closeOtherPopups(popup_ControlPanel)
        if (container)
            container.setSettingVisible(true)
        armOutsideClick()
    }

    function openPluginManagerFromMenu() {
        closeOtherPopups(popup_PluginManager)
        showPluginManager(true)
        armOutsideClick()
    }

    function openAudioMode() {
        closeOtherPopups(popup_MenuDropdown)
        if (!audioModeWindow) {
            audioModeWindow = createMenu("menubar/AudioModeWindow.qml")
            if (audioModeWindow) {
                audioModeWindow.currentMode = Qt.binding(function () { return menuBar.currentAudioMode })
                audioModeWindow.modeChosen.connect(chooseAudioMode)
            }
        }
        if (audioModeWindow)
            showUnder(audioModeWindow, audioModeButton)
        armOutsideClick()
    }

    function chooseAudioMode(mode) {
        closeManualTip()
        applyAudioMode(mode)
        showSwitchTip(mode)
        if (audioModeWindow)
            audioModeWindow.hide()
    }

    function openHelp() {
        closeOtherPopups(popup_MenuDropdown)
        if (!helpWindow) {
            helpWindow = createMenu("menubar/HelpWindow.qml")
            if (helpWindow) {
                helpWindow.currentLanguage = Qt.binding(function () { return menuBar.currentLanguage })
                helpWindow.languageClicked.connect(toggleLanguageWindow)
                helpWindow.userGuideClicked.connect(openUserGuide)
                helpWindow.uploadLogsClicked.connect(uploadLogs)
                helpWindow.supportClicked.connect(openSupport)
                helpWindow.aboutClicked.connect(showAppUpdatePopup)
            }
        }
        if (helpWindow)
            showUnder(helpWindow, helpButton)
        armOutsideClick()
    }

    function toggleLanguageWindow() {
        if (!languageWindow) {
            languageWindow = createMenu("menubar/LanguageWindow.qml")
            if (languageWindow)
                languageWindow.languageChosen.connect(chooseLanguage)
        }
        if (!languageWindow)
            return
        if (languageWindow.visible) {
            languageWindow.hide()
            return
        }
        // Beside the language's name in Help, from where Help was placed.
        var help = pointUnder(helpButton)
        var name = helpWindow.languageName
        var p = name.mapToItem(null, name.width, 0)
        var x = help.x + Math.round(p.x) + 10
        var y = help.y + Math.round(p.y) - 12
        languageWindow.showAt(x, y)
        registerPlaced(languageWindow, x, y)
    }

    function chooseLanguage(name) {
        closeManualTip()
        if (languageSource)
            languageSource.currentLanguage = name
        // Read after the switch, so the source text compares in the new language.
        if (container)
            container.setLanguageStyle(name === qsTr("English"))
        hideAllWindows()
    }

    function openUserGuide() {
        hideAllWindows()
        openLink(currentLanguage.toLowerCase().indexOf("english") >= 0 ? links.guideEnglish : links.guideChinese)
    }

    function uploadLogs() {
        hideAllWindows()
        if (container)
            container.collectLogs()
    }

    function openSupport() {
        hideAllWindows()
        openLink(links.support)
    }

    function joinUs() {
        closeOtherPopups(popup_None)
        openLink(links.community)
    }

    // The plug-in manager window, created on first use and kept.
    function ensurePluginManager() {
        if (!pluginManagerWindow)
            pluginManagerWindow = createWindow("PluginManagerPopup.qml")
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
        if (window.visible)
            Qt.callLater(function () { menuBar.registerWindow(window) })  // qmllint disable type
    }

    // Help, About: the update window, created once with the manager, then
    // shown in the middle of the main window, or raised when it is already up.
    function showAppUpdatePopup() {
        closeOtherPopups(popup_AppUpdate)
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
            Utils.centreWindowOn(appUpdatePopup, menuBar.Window.window)
            appUpdatePopup.show()
        }
    }

    function closeAllQmlPopups(exceptType) {
        if (exceptType !== popup_MenuDropdown)
            hideAllWindows()
        if (exceptType !== popup_SessionPopup && typeof sessionManager !== "undefined" && sessionManager)
            sessionManager.closeAllSessionPopups()
        if (exceptType !== popup_VstPopup && typeof vstManager !== "undefined" && vstManager) {
            vstManager.closeAllVstPopups()
            vstManager.closeVstEditorHost()
        }
        if (exceptType !== popup_PluginManager && pluginManagerWindow)
            pluginManagerWindow.hide()
        if (exceptType !== popup_AppUpdate && appUpdatePopup)
            appUpdatePopup.hide()
    }

    Component.onCompleted: {
        Qt.callLater(syncAudioModeFromConfig)  // qmllint disable type
        Qt.callLater(function () {  // qmllint disable type
            if (menuBar.container)
                menuBar.container.initUpgradeWidget()
        })
    }

    // Esc while the main window has the keyboard and a menu is open; with
    // none open the key is the main window's own.
    Shortcut {
        sequence: "Esc"
        context: Qt.WindowShortcut
        enabled: menuBar.menuOpen
        onActivated: menuBar.closeInnermostMenu()
    }

    Connections {
        target: menuBar.resize
        function onIsPressChanged() {
            menuBar.hideAllWindows()
        }
    }

    Connections {
        target: menuBar.container
        function onCloseAllQmlPopups(exceptType) {
            menuBar.closeAllQmlPopups(exceptType)
        }
    }

    // The mode follows the interface; it is read on the next turn, after the
    // container has restored the sound pad for the new device.
    Connections {
        target: menuBar.audio
        function onCurrentDeviceChanged() {
            if (!menuBar.hasDevice())
                menuBar.closeOtherPopups(menuBar.popup_None)
            Qt.callLater(menuBar.syncAudioModeFromConfig)  // qmllint disable type
        }
    }

    // A text button of the bar: 14 px, 24 high, 12 px at each side.
    component MenuButton: Rectangle {
        id: button
        property alias text: label.text
        property bool dimmed: false
        signal clicked()

        width: label.implicitWidth + 24
        height: 24
        radius: 4
        color: buttonHover.hovered ? Utils.white_12 : "transparent"

        HoverHandler {
            id: buttonHover
        }
        Text {
            id: label
            anchors.centerIn: parent
            color: button.dimmed ? Utils.white_30 : Utils.white
            font.pixelSize: 14
            font.family: Utils.fontFamily
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }

    component Divider: Item {
        width: 26
        height: 24
        Rectangle {
            anchors.centerIn: parent
            width: 2
            height: 12
            color: Utils.white_20
        }
    }

    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter

        MenuButton {
            id: channelsButton
            objectName: "channelsButton"
            text: qsTr("Channels")
            dimmed: menuBar.currentAudioMode !== "tonebench"
            onClicked: menuBar.openChannels()
        }
        Divider {}
        MenuButton {
            id: controlPanelButton
            objectName: "controlPanelButton"
            text: qsTr("Control Panel")
            onClicked: menuBar.showControlPanel()
            Component.onCompleted: Qt.callLater(function () {  // qmllint disable type
                if (menuBar.container)
                    menuBar.container.initSettingWidget()
            })
        }
        Divider {}
        MenuButton {
            objectName: "pluginButton"
            text: qsTr("Plugin")
            onClicked: menuBar.openPluginManagerFromMenu()
        }
        Divider {}
        MenuButton {
            id: audioModeButton
            objectName: "audioModeButton"
            text: qsTr("Audio Mode")
            onClicked: menuBar.openAudioMode()
        }
        Divider {}
        MenuButton {
            id: helpButton
            objectName: "helpButton"
            text: qsTr("Help")
            onClicked: menuBar.openHelp()
        }
        Divider {}
        MenuButton {
            objectName: "joinUsButton"
            text: qsTr("Join us")
            onClicked: menuBar.joinUs()
        }
    }
}
