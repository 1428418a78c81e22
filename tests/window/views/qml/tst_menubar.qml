import QtQuick
import QtQuick.Window
import QtTest

TestCase {
    id: testCase
    name: "WindowMenubar"
    when: windowShown
    width: 1250
    height: 200

    // The main window's message tip and loading panel, as the bar uses them.
    QtObject {
        id: tip
        property bool visible: false
        property bool manualCloseMode: false
        property var opened: []
        property int closed: 0
        function open(type, text, manual) {
            opened = opened.concat([[type, text, manual === true]])
            visible = true
            manualCloseMode = manual === true
        }
        function closeMessage() {
            closed++
            visible = false
        }
    }
    QtObject {
        id: loadLayout
        property bool visible: true
    }

    // The test case itself is never shown: the bar lives in a window of its own.
    Window {
        id: host
        width: 1250
        height: 200
        visible: true
    }

    // A window stand-in that counts hides.
    Component {
        id: windowStub
        QtObject {
            property bool visible: true
            property int hides: 0
            function hide() { hides++; visible = false }
        }
    }

    // A focused item of the main window that counts the Esc keys it gets.
    Component {
        id: keyReceiver
        Item {
            property int escapes: 0
            Keys.onEscapePressed: escapes++
        }
    }

    property var bar: null

    function init() {
        failOnWarning(/^(?!This plugin does not support).*/)
        mocks.reset()
        tip.opened = []
        tip.closed = 0
        tip.visible = false
        loadLayout.visible = true
        var component = Qt.createComponent("qrc:/WindowMenubar.qml")
        compare(component.status, Component.Ready, component.errorString())
        bar = createTemporaryObject(component, host.contentItem, {
            "width": 900, "height": 24, "y": 20,
            "loadLayoutRef": loadLayout, "messageTipRef": tip
        })
        verify(bar)
        // The start-up turn: the mode is read and the dialogs are made.
        tryVerify(function () { return widgetContainer.calls.indexOf("initUpgradeWidget") >= 0 })
        wait(0)
        mocks.reset()
        tip.opened = []
    }

    function cleanup() {
        if (bar)
            bar.hideAllWindows()
        bar = null
    }

    function button(name) {
        var b = findChild(bar, name)
        verify(b, name)
        return b
    }

    function test_modes_data() {
        return [
            // Read from the configuration, the mode closes the mixer's popups but not the menus.
            { tag: "stored DAW code, read at start", code: 1, device: "KT40 Live", action: "sync", mode: "daw",
              container: ["closeOtherPopups 5", "onCloseOtgMonitor false", "onCloseMicMonitor false",
                          "setSoundPadVisible true false"],
              audio: ["clearRouteForDawMode"], stored: [], loading: false },
            { tag: "stored mobile code", code: 3, device: "KT40 Live", action: "sync", mode: "mobile",
              container: ["closeOtherPopups 5", "onCloseOtgMonitor true", "onCloseMicMonitor true",
                          "setSoundPadVisible true false"],
              audio: ["clearRouteForDawMode"], stored: [], loading: true },
            { tag: "old code 2 is the mixer mode", code: 2, device: "KT40 Live", action: "sync", mode: "tonebench",
              container: ["onCloseOtgMonitor false", "onCloseMicMonitor false", "restoreSoundPadVisibleFromConfig"],
              audio: ["reparseCachedDevicesJson"], stored: [], loading: true },
            { tag: "no device: mixer mode whatever is stored", code: 1, device: "", action: "sync", mode: "tonebench",
              container: ["onCloseOtgMonitor false", "onCloseMicMonitor false", "restoreSoundPadVisibleFromConfig"],
              audio: ["reparseCachedDevicesJson"], stored: [], loading: true },
            { tag: "DAW chosen with a device: stored", code: 0, device: "KT40 Live", action: "daw", mode: "daw",
              container: ["closeOtherPopups 0", "onCloseOtgMonitor false", "onCloseMicMonitor false",
                          "setSoundPadVisible true false"],
              audio: ["clearRouteForDawMode"], stored: ["setAudioMode 1"], loading: false },
            { tag: "mobile chosen without a device: not stored", code: 0, device: "", action: "mobile",
              mode: "mobile",
              container: ["closeOtherPopups 0", "onCloseOtgMonitor true", "onCloseMicMonitor true",
                          "setSoundPadVisible true false"],
              audio: ["clearRouteForDawMode"], stored: [], loading: true },
            { tag: "unchanged mode: nothing", code: 0, device: "KT40 Live", action: "tonebench", mode: "tonebench",
              container: [], audio: [], stored: [], loading: true },
            { tag: "unknown mode is the mixer mode", code: 0, device: "KT40 Live", action: "xyz", mode: "tonebench",
              container: [], audio: [], stored: [], loading: true }
        ]
    }
    function test_modes(data) {
        configManager.mode = data.code
        audioManager.currentDevice = data.device
        wait(0)
        mocks.clearCalls()
        if (data.action === "sync")
            bar.syncAudioModeFromConfig()
        else
            bar.applyAudioMode(data.action)
        compare(bar.currentAudioMode, data.mode)
        compare(widgetContainer.calls, data.container)
        compare(audioManager.calls, data.audio)
        compare(configManager.calls, data.stored)
        compare(loadLayout.visible, data.loading)
    }

    // Leaving DAW mode gives the sound pad its stored visibility back.
    function test_backToMixerModeRestoresTheSoundPad() {
        bar.applyAudioMode("daw")
        mocks.reset()
        bar.applyAudioMode("tonebench")
        compare(widgetContainer.calls, ["onCloseOtgMonitor false", "onCloseMicMonitor false",
                                        "restoreSoundPadVisibleFromConfig"])
        compare(configManager.calls, ["setAudioMode 0"])
    }

    // The interface goes: every popup closes, then the mixer mode is forced
    // without being stored.
    function test_deviceRemoval() {
        bar.applyAudioMode("daw")
        mocks.reset()
        configManager.mode = 1
        audioManager.currentDevice = ""
        compare(widgetContainer.calls, ["closeOtherPopups 0"])
        tryCompare(bar, "currentAudioMode", "tonebench")
        compare(configManager.calls, [])
        verify(widgetContainer.calls.indexOf("restoreSoundPadVisibleFromConfig") > 0)
    }

    function test_closeAllQmlPopups_data() {
        return [
            { tag: "none kept", type: 0, hideMenus: true, session: true, vst: true, plugin: true, update: true },
            { tag: "session popup kept", type: 3, hideMenus: true, session: false, vst: true, plugin: true, update: true },
            { tag: "insert popup kept", type: 4, hideMenus: true, session: true, vst: false, plugin: true, update: true },
            { tag: "menus kept", type: 5, hideMenus: false, session: true, vst: true, plugin: true, update: true },
            { tag: "plug-in manager kept", type: 6, hideMenus: true, session: true, vst: true, plugin: false, update: true },
            { tag: "update window kept", type: 7, hideMenus: true, session: true, vst: true, plugin: true, update: false }
        ]
    }
    function test_closeAllQmlPopups(data) {
        var plugin = createTemporaryObject(windowStub, testCase)
        var update = createTemporaryObject(windowStub, testCase)
        bar.pluginManagerWindow = plugin
        bar.appUpdatePopup = update
        widgetContainer.closeAllQmlPopups(data.type)
        compare(Resize.calls.indexOf("clearExclusionAreas") >= 0, data.hideMenus)
        // Called without an argument: every channel's popup closes.
        compare(sessionManager.calls, data.session ? ["closeAllSessionPopups/0"] : [])
        compare(vstManager.calls, data.vst ? ["closeAllVstPopups", "closeVstEditorHost"] : [])
        compare(plugin.hides, data.plugin ? 1 : 0)
        compare(update.hides, data.update ? 1 : 0)
        bar.pluginManagerWindow = null
        bar.appUpdatePopup = null
    }

    // In DAW mode the channel menu stays shut; the mask's tip says why and
    // stays until closed, by hand or by the next menu action.
    function test_channelsInDawMode() {
        bar.applyAudioMode("daw")
        mocks.reset()
        mouseClick(button("channelsButton"))
        compare(bar.channelsWindow, null)
        compare(tip.opened, [["error", bar.dawMaskClickMessage, true]])
        compare(Resize.calls, ["setIsPress"])
        // Pressed again: the open tip is closed first, then shown anew.
        mouseClick(button("channelsButton"))
        compare(tip.closed, 1)
        compare(tip.opened.length, 2)

        bar.applyAudioMode("mobile")
        tip.opened = []
        mouseClick(button("channelsButton"))
        compare(tip.opened, [["error", bar.mobileMaskClickMessage, true]])
    }

    function test_channelsMenuAndSoundRow() {
        mouseClick(button("channelsButton"))
        verify(bar.channelsWindow)
        verify(bar.channelsWindow.visible)
        compare(bar.channelsWindow.width, 206)
        compare(widgetContainer.calls, ["closeOtherPopups 5"])
        tryVerify(function () { return Resize.calls.indexOf("addExclusionArea") >= 0 })
        compare(Resize.calls[0], "setIsPress")

        var row = findChild(bar.channelsWindow.contentItem, "soundPadRow")
        verify(row)
        mouseClick(row)
        compare(widgetContainer.calls[1], "setSoundPadVisible false")
        compare(widgetContainer.soundPadVisible, false)

        // A press outside the menus hides them.
        Resize.isPressChanged()
        verify(!bar.channelsWindow.visible)
    }

    function test_controlPanelAndPlugin() {
        mouseClick(button("controlPanelButton"))
        compare(widgetContainer.calls, ["closeOtherPopups 1", "setSettingVisible true"])
        compare(Resize.calls, ["setIsPress"])
    }

    // The Audio Mode window a user opens while the program starts: the
    // interface's configuration arriving (its stored mode taking effect, at
    // start-up or with a new interface) and a repeated configuration leave it
    // open, whatever mode is stored; the channel list, which DAW and mobile
    // mode do not offer, closes.
    function test_audioModeWindowOpenedDuringStartUp_data() {
        return [
            { tag: "mixer mode stored", code: 0, mode: "tonebench", channelsOpen: true },
            { tag: "DAW mode stored", code: 1, mode: "daw", channelsOpen: false },
            { tag: "mobile mode stored", code: 3, mode: "mobile", channelsOpen: false }
        ]
    }
    function test_audioModeWindowOpenedDuringStartUp(data) {
        widgetContainer.relaysClose = true
        configManager.mode = data.code
        audioManager.currentDevice = ""
        var component = Qt.createComponent("qrc:/WindowMenubar.qml")
        var starting = createTemporaryObject(component, host.contentItem, {
            "width": 900, "height": 24, "y": 60, "loadLayoutRef": loadLayout, "messageTipRef": tip
        })
        verify(starting)
        wait(0)
        compare(starting.currentAudioMode, "tonebench")
        mouseClick(findChild(starting, "channelsButton"))
        mouseClick(findChild(starting, "audioModeButton"))
        var window = starting.audioModeWindow
        verify(window && window.visible)
        verify(starting.channelsWindow.visible)

        // The start-up's configuration of the interface.
        audioManager.currentDevice = "KT40 Live"
        tryCompare(starting, "currentAudioMode", data.mode)
        wait(50)
        verify(window.visible)
        compare(window.currentMode, data.mode)
        compare(starting.channelsWindow.visible, data.channelsOpen)
        // The same interface configured again (re-enumerated).
        audioManager.currentDeviceChanged()
        wait(50)
        verify(window.visible)
        // Gone, every popup closes.
        audioManager.currentDevice = ""
        verify(!window.visible)
        starting.hideAllWindows()
    }

    // A card of the audio mode window applies its mode, tips and closes.
    function test_audioModeWindow() {
        mouseClick(button("audioModeButton"))
        var window = bar.audioModeWindow
        verify(window && window.visible)
        compare(window.width, 312)
        verify(!findChild(window.contentItem, "modeCard_mobile").visible)
        var daw = findChild(window.contentItem, "modeCard_daw")
        mouseClick(daw)
        compare(bar.currentAudioMode, "daw")
        compare(tip.opened, [["success", bar.switchToDawMessage, false]])
        verify(!window.visible)
        compare(configManager.calls, ["setAudioMode 1"])
        // The description shows without its line breaks.
        compare(window.flatten("one\n  two"), "onetwo")
    }

    function test_languageFromHelp_data() {
        return [
            { tag: "English", language: "English", style: "setLanguageStyle true" },
            { tag: "Chinese", language: "简体中文", style: "setLanguageStyle false" }
        ]
    }
    function test_languageFromHelp(data) {
        languageManager.currentLanguage = data.language === "English" ? "简体中文" : "English"
        mouseClick(button("helpButton"))
        verify(bar.helpWindow && bar.helpWindow.visible)
        mouseClick(findChild(bar.helpWindow.contentItem, "languageRow"))
        verify(bar.languageWindow && bar.languageWindow.visible)
        mocks.clearCalls()
        var row = findChild(bar.languageWindow.contentItem, "languageRow_" + data.language)
        verify(row)
        mouseClick(row)
        compare(languageManager.currentLanguage, data.language)
        verify(widgetContainer.calls.indexOf(data.style) >= 0)
        verify(!bar.languageWindow.visible)
        verify(!bar.helpWindow.visible)
    }

    // A drop-down appears at its final size and place in one step, though
    // its rows changed while it was hidden (Get Support is for English only):
    // a window resized right after it appeared is put in the screen's corner
    // by some window managers.
    function test_helpShownAtFinalSizeAndPlace_data() {
        return [
            { tag: "English to Chinese", from: "English", to: "简体中文", rows: 5 },
            { tag: "Chinese to English", from: "简体中文", to: "English", rows: 6 }
        ]
    }
    function test_helpShownAtFinalSizeAndPlace(data) {
        languageManager.currentLanguage = data.from
        mouseClick(button("helpButton"))
        var help = bar.helpWindow
        verify(help && help.visible)
        waitForRendering(help.contentItem)
        bar.hideAllWindows()
        languageManager.currentLanguage = data.to

        // Each distinct place and height the window has while shown.
        var seen = []
        var record = function () {
            var now = [help.x, help.y, help.height]
            if (help.visible && (seen.length === 0 || seen[seen.length - 1].join() !== now.join()))
                seen.push(now)
        }
        help.visibleChanged.connect(record)
        help.heightChanged.connect(record)
        help.xChanged.connect(record)
        help.yChanged.connect(record)
        mouseClick(button("helpButton"))
        waitForRendering(help.contentItem)
        help.visibleChanged.disconnect(record)
        help.heightChanged.disconnect(record)
        help.xChanged.disconnect(record)
        help.yChanged.disconnect(record)

        // Two dividers, the rows, 8 px of padding above and below.
        var under = button("helpButton").mapToGlobal(0, 24)
        compare(seen, [[Math.round(under.x), Math.round(under.y) + 4, 2 * 9 + data.rows * 36 + 16]])
    }

    // The language menu opens beside Help's Language row, placed from the main
    // window: what the Help window records of its own place may be stale (a
    // window manager's events can leave it at the screen's corner).
    function test_languageMenuBesideHelp_data() {
        return [
            { tag: "Help where it was placed", stale: false },
            { tag: "Help's place recorded as the corner", stale: true }
        ]
    }
    function test_languageMenuBesideHelp(data) {
        mouseClick(button("helpButton"))
        var help = bar.helpWindow
        verify(help && help.visible)
        var under = button("helpButton").mapToGlobal(0, 24)
        if (data.stale) {
            help.x = 0
            help.y = 0
        }
        mouseClick(findChild(help.contentItem, "languageRow"))
        var menu = bar.languageWindow
        verify(menu && menu.visible)
        // 10 px right of the language's name, 12 px above its top.
        var name = help.languageName.mapToItem(null, help.languageName.width, 0)
        compare(menu.x, Math.round(under.x) + Math.round(name.x) + 10)
        compare(menu.y, Math.round(under.y) + 4 + Math.round(name.y) - 12)
        compare(menu.height, 2 * 36 + 16)
    }

    // A press inside a shown drop-down is not one outside the menus: its area
    // is where it was placed, though its recorded place goes stale (to the
    // screen's corner) before the area is taken.
    function test_dropdownAreaWherePlaced() {
        bar.openHelp()
        var help = bar.helpWindow
        var under = button("helpButton").mapToGlobal(0, 24)
        var helpArea = [Math.round(under.x), Math.round(under.y) + 4, 206, 250]
        help.x = 0
        help.y = 0
        tryCompare(Resize, "areas", [helpArea])

        bar.toggleLanguageWindow()
        var menu = bar.languageWindow
        var languageArea = [menu.x, menu.y, 206, 88]
        menu.x = 0
        menu.y = 0
        tryCompare(Resize, "areas", [helpArea, languageArea])
    }

    // Esc closes the open menu, the language menu back to Help, whether the
    // key reaches the menu or the main window; the main window gets nothing
    // else of it. Keys come turns of the event loop apart, as a person's do.
    function test_escapeClosesMenu_data() {
        return [
            { tag: "Help, key in Help", menu: "help", keyIn: "menu" },
            { tag: "Help, key in the main window", menu: "help", keyIn: "main" },
            { tag: "Language, key in Language", menu: "language", keyIn: "menu" },
            { tag: "Language, key in the main window", menu: "language", keyIn: "main" }
        ]
    }
    function test_escapeClosesMenu(data) {
        var receiver = createTemporaryObject(keyReceiver, host.contentItem)
        receiver.forceActiveFocus()
        mouseClick(button("helpButton"))
        var help = bar.helpWindow
        var menu = help
        if (data.menu === "language") {
            mouseClick(findChild(help.contentItem, "languageRow"))
            menu = bar.languageWindow
        }
        verify(menu && menu.visible)
        var keyWindow = data.keyIn === "menu" ? menu : host
        keyWindow.requestActivate()
        tryVerify(function () { return focusProbe.focusWindow() === keyWindow })
        wait(0)
        mocks.clearCalls()

        keyClick(Qt.Key_Escape)
        verify(!menu.visible)
        compare(help.visible, data.menu === "language")
        compare(receiver.escapes, 0)
        compare(widgetContainer.calls, [])
        compare(tip.opened, [])
        verify(host.visible)
        compare(host.visibility, Window.Windowed)

        // In the main window, the next Esc closes Help; one more is the
        // main window's own.
        host.requestActivate()
        tryVerify(function () { return focusProbe.focusWindow() === host })
        wait(0)
        if (data.menu === "language") {
            keyClick(Qt.Key_Escape)
            verify(!help.visible)
            compare(receiver.escapes, 0)
            wait(0)
        }
        keyClick(Qt.Key_Escape)
        compare(receiver.escapes, 1)
    }

    // Help's rows: the firmware badge follows the version, support is for
    // English only, Upload Logs collects and About opens the update window.
    function test_helpRows() {
        mouseClick(button("helpButton"))
        var help = bar.helpWindow
        var badge = findChild(help.contentItem, "firmwareBadge")
        verify(!badge.visible)
        widgetContainer.currentFirmwareVersion = "1.0.3"
        verify(badge.visible)
        verify(findChild(help.contentItem, "supportRow").visible)
        verify(!findChild(help.contentItem, "learnMoreRow").visible)
        languageManager.currentLanguage = "简体中文"
        verify(!findChild(help.contentItem, "supportRow").visible)

        mouseClick(findChild(help.contentItem, "uploadLogsRow"))
        verify(!help.visible)
        compare(widgetContainer.calls[widgetContainer.calls.length - 1], "collectLogs")

        bar.showAppUpdatePopup()
        verify(bar.appUpdatePopup)
        compare(bar.appUpdatePopup.appVersionManager, appVersionManager)
        verify(widgetContainer.calls.indexOf("closeOtherPopups 7") >= 0)
        bar.appUpdatePopup.hide()
    }

    // About opens the update window in the middle of the main window, not in
    // the screen's corner, wherever the main window has been moved.
    function test_aboutCentredOnMainWindow() {
        host.x = 200
        host.y = 300
        tryCompare(host, "x", 200)
        bar.showAppUpdatePopup()
        var popup = bar.appUpdatePopup
        compare(popup.width, 580)
        compare(popup.height, 400)
        tryCompare(popup, "x", 200 + 335)   // (1250 - 580) / 2
        tryCompare(popup, "y", 300 - 100)   // (200 - 400) / 2
        popup.hide()
    }
}
