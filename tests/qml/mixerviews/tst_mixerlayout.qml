import QtQuick
import QtTest
import Kelvo.Models 1.0
import "qrc:/"

// The mixer page over the real channel models, control object and mixer of
// a simulated KT40 Live: what it shows, and what the interface plays after
// each action taken on it with the mouse or the keyboard. The stream bus
// plays on the headphones (outputs 0 and 1), the chat bus on the OTG output
// (2 and 3), each input at its own constant level.
TestCase {
    id: test
    name: "MixerLayout"
    width: 1248
    height: 655
    visible: true
    when: windowShown

    property var mixer: null

    Component {
        id: mixerComponent
        MixerLayout {
            width: test.width
            height: test.height
        }
    }

    Component {
        id: channelItemComponent
        ChannelItem {
            channelModel: HardwareModel
        }
    }

    readonly property real in1: mixerProbe.in1
    readonly property real in2: mixerProbe.in2
    readonly property real otgL: mixerProbe.otgLeft
    readonly property real otgR: mixerProbe.otgRight

    function init() {
        mixerProbe.resetMixer()
        mixer = createTemporaryObject(mixerComponent, test)
        verify(mixer)
        waitForRendering(mixer)
    }

    function cells(layout) {
        var out = []
        var list = layout.listView
        // The view applies model changes when it lays out next.
        list.forceLayout()
        for (var i = 0; i < list.count; ++i)
            out.push(list.itemAtIndex(i))
        return out
    }

    function cellOf(name) {
        var all = cells(mixer.hardwareLayout).concat(cells(mixer.virtualLayout))
        for (var i = 0; i < all.length; ++i) {
            if (all[i] && all[i].channelName === name)
                return all[i]
        }
        return null
    }

    function stripOf(name) {
        var cell = cellOf(name)
        verify(cell, "no strip for " + name)
        return cell.strip
    }

    function part(name, objectName) {
        return findChild(stripOf(name), objectName)
    }

    function row(model, name) {
        for (var i = 0; i < model.rowCount(); ++i) {
            if (model.data(model.index(i, 0), 257) === name)
                return i
        }
        return -1
    }

    function role(model, name, roleNumber) {
        return model.data(model.index(row(model, name), 0), roleNumber)
    }

    // The last sample of each output after playing the constant inputs.
    function heard() {
        return mixerProbe.play(2048)
    }

    function compareHeard(expected) {
        var out = heard()
        for (var i = 0; i < 4; ++i)
            fuzzyCompare(out[i], expected[i], 1e-5, "output " + i + ": " + out + " expected " + expected)
    }

    // Drags a fader's handle by `dy` pixels (down is negative gain).
    function dragFader(slider, dy) {
        var x = slider.handle.x + slider.handle.width / 2
        var y = slider.handle.y + slider.handle.height / 2
        mousePress(slider, x, y)
        mouseMove(slider, x, y + dy / 2)
        mouseMove(slider, x, y + dy)
        mouseRelease(slider, x, y + dy)
    }

    function test_showsEveryStrip() {
        compare(cells(mixer.hardwareLayout).map(function (c) { return c.channelName }),
                ["In 1", "In 2", "OTG Input 1/2"])
        compare(cells(mixer.virtualLayout).map(function (c) { return c.channelName }),
                ["Playback 1/2", "Playback 3/4", "Playback 5/6"])
        compare(findChild(stripOf("In 1"), "aliasField").text, "In1")
        compare(findChild(stripOf("OTG Input 1/2"), "aliasField").text, "OTG input 1/2")
        compare(findChild(stripOf("Playback 3/4"), "aliasField").text, "Playback 3/4")
        compare(mixer.hardwareLayout.itemCount, 3)
        compare(mixer.hardwareLayout.width, 3 * 144 + 2 * 6 + 20)
        // Mono inputs show one bar, pairs two.
        verify(!findChild(stripOf("In 1"), "channelLevel").rightVisible)
        verify(findChild(stripOf("OTG Input 1/2"), "channelLevel").rightVisible)
        // The last strip of a group has no trailing gap.
        compare(cellOf("In 1").width, 150)
        compare(cellOf("OTG Input 1/2").width, 144)
        compare(mixer.outputLayout.streamRow.uniqueId, "Stream Input")
        compare(mixer.outputLayout.chatRow.uniqueId, "Chat Input")
        verify(mixer.outputLayout.otgBox.visible)
        verify(mixer.outputLayout.headphoneStreamSwitch.checked)
        verify(mixer.outputLayout.otgChatSwitch.checked)
        compareHeard([in1 + in2 + otgL, in1 + in2 + otgR, in1 + in2 + otgL, in1 + in2 + otgR])
    }

    // Dragging the "In 1" stream fader changes what the headphones play.
    function test_streamFaderIsHeard() {
        var slider = findChild(part("In 1", "volumeSlider"), "streamSlider")
        dragFader(slider, slider.availableHeight * 0.4)
        var gain = role(HardwareModel, "In 1", 263)
        verify(gain > 40 && gain < 80, "gain " + gain)
        compare(gain, Math.round(stripOf("In 1").streamValue))
        compare(role(HardwareModel, "In 1", 264), 100)
        compareHeard([in1 * gain / 100 + in2 + otgL, in1 * gain / 100 + in2 + otgR,
                      in1 + in2 + otgL, in1 + in2 + otgR])
    }

    // Linked, the chat fader follows the stream fader's drag.
    function test_linkedPairIsHeard() {
        HardwareModel.updateChatVolume("In 2", 40)
        var volume = part("In 2", "volumeSlider")
        compare(volume.m_monitorValue, 40)
        mouseClick(part("In 2", "linkButton"))
        compare(role(HardwareModel, "In 2", 271), true)
        verify(stripOf("In 2").linkChecked)
        var slider = findChild(volume, "streamSlider")
        dragFader(slider, slider.availableHeight * 0.3)
        var stream = role(HardwareModel, "In 2", 263)
        var chat = role(HardwareModel, "In 2", 264)
        verify(stream < 90, "stream " + stream)
        compare(chat, Math.round(volume.m_monitorValue))
        verify(Math.abs((100 - stream) - (40 - chat)) <= 1, "stream " + stream + " chat " + chat)
        compareHeard([in1 + in2 * stream / 100 + otgL, in1 + in2 * stream / 100 + otgR,
                      in1 + in2 * chat / 100 + otgL, in1 + in2 * chat / 100 + otgR])
        // Unlinked again, the chat fader stays put.
        mouseClick(part("In 2", "linkButton"))
        compare(role(HardwareModel, "In 2", 271), false)
        dragFader(slider, -slider.availableHeight * 0.2)
        compare(role(HardwareModel, "In 2", 264), chat)
    }

    // The headphone chat switch while the stream switch is on: chat plays
    // on the headphones and the stream switch goes off by itself.
    function test_routeSwitchIsHeard() {
        HardwareModel.updateInputMuteState("In 2", false, true)
        var hpStream = mixer.outputLayout.headphoneStreamSwitch
        var hpChat = mixer.outputLayout.headphoneChatSwitch
        mouseClick(hpChat)
        compare(OutputModel.headphoneStatus, 2)
        verify(hpChat.checked)
        verify(!hpStream.checked)
        compareHeard([in1 + otgL, in1 + otgR, in1 + otgL, in1 + otgR])
        mouseClick(hpChat)
        compare(OutputModel.headphoneStatus, 0)
        verify(!hpChat.checked)
        compareHeard([0, 0, in1 + otgL, in1 + otgR])
        mouseClick(hpStream)
        compare(OutputModel.headphoneStatus, 1)
        verify(hpStream.checked)
        compareHeard([in1 + in2 + otgL, in1 + in2 + otgR, in1 + otgL, in1 + otgR])
        // The OTG box: stream there too.
        mouseClick(mixer.outputLayout.otgStreamSwitch)
        compare(OutputModel.otgStatus, 1)
        verify(!mixer.outputLayout.otgChatSwitch.checked)
        compareHeard([in1 + in2 + otgL, in1 + in2 + otgR, in1 + in2 + otgL, in1 + in2 + otgR])
    }

    // The strip's remove button hides it; hidden, the channel is heard on
    // neither bus; the channel list brings it back.
    function test_hiddenChannelIsMutedOnBothBuses() {
        var strip = stripOf("In 2")
        mouseMove(strip, strip.width / 2, strip.height / 2)
        var remove = findChild(strip, "removeButton")
        tryVerify(function () { return remove.visible })
        mouseClick(remove)
        compare(role(HardwareModel, "In 2", 270), false)
        verify(!strip.visible)
        compare(cellOf("In 2").width, 0)
        compare(mixer.hardwareLayout.itemCount, 2)
        compare(mixer.hardwareLayout.width, 2 * 144 + 6 + 20)
        compareHeard([in1 + otgL, in1 + otgR, in1 + otgL, in1 + otgR])

        var list = createTemporaryObject(channelItemComponent, test, { y: 300 })
        var entry = list.listView.itemAtIndex(1)
        compare(entry.channelName, "In 2")
        var check = findChild(entry, "visibleCheck")
        verify(!check.checked)
        mouseClick(check)
        compare(role(HardwareModel, "In 2", 270), true)
        verify(check.checked)
        tryVerify(function () { return stripOf("In 2").visible })
        compareHeard([in1 + in2 + otgL, in1 + in2 + otgR, in1 + in2 + otgL, in1 + in2 + otgR])
        // A click elsewhere on the row hides it again.
        mouseClick(entry, 40, entry.height / 2)
        compare(role(HardwareModel, "In 2", 270), false)
        verify(!stripOf("In 2").visible)
    }

    // Hiding the last strip moves the missing gap to the new last one.
    function test_lastVisibleStripHasNoGap() {
        HardwareModel.updateVisibleState("OTG Input 1/2", false)
        compare(cellOf("OTG Input 1/2").width, 0)
        compare(cellOf("In 2").width, 144)
        compare(cellOf("In 1").width, 150)
        compare(mixer.hardwareLayout.width, 2 * 144 + 6 + 20)
    }

    // The channel icon all-mutes: meters empty, faders and buttons off, and
    // the channel gone from both buses.
    function test_allMutedStrip() {
        mixerProbe.emitHardwareLevel("In 1", 80, 0)
        var level = part("In 1", "channelLevel")
        tryCompare(level, "leftDisplayValue", 80)
        mouseClick(part("In 1", "channelIcon"))
        compare(role(HardwareModel, "In 1", 266), true)
        var strip = stripOf("In 1")
        verify(strip.channelEnable)
        compare(strip.leftValue, 0)
        mixerProbe.emitHardwareLevel("In 1", 90, 0)
        compare(strip.leftValue, 0)
        tryCompare(level, "leftDisplayValue", 0, 3000)
        verify(!findChild(part("In 1", "volumeSlider"), "streamSlider").enabled)
        verify(!part("In 1", "linkButton").enabled)
        verify(!part("In 1", "streamMuteButton").enabled)
        verify(!part("In 1", "chatMuteButton").enabled)
        verify(!part("In 1", "sessionButton").enabled)
        compareHeard([in2 + otgL, in2 + otgR, in2 + otgL, in2 + otgR])
        mouseClick(part("In 1", "channelIcon"))
        compare(role(HardwareModel, "In 1", 266), false)
        verify(part("In 1", "linkButton").enabled)
    }

    function test_busMuteButtons() {
        mouseClick(part("OTG Input 1/2", "streamMuteButton"))
        compare(role(HardwareModel, "OTG Input 1/2", 267), true)
        mouseClick(part("In 1", "chatMuteButton"))
        compare(role(HardwareModel, "In 1", 268), true)
        compareHeard([in1 + in2, in1 + in2, in2 + otgL, in2 + otgR])
    }

    // The output meters after earlier plays have fallen back to silence.
    function waitOutputMetersSilent() {
        for (var name of ["streamRow", "chatRow"]) {
            var meter = findChild(mixer.outputLayout[name], "outputLevel")
            tryCompare(meter, "leftDisplayValue", 0, 15000)
            tryCompare(meter, "rightDisplayValue", 0, 15000)
        }
    }

    // What the interface captures reaches the input meters, what the mixer
    // plays the output meters, each on its own bus.
    function test_metersMove() {
        waitOutputMetersSilent()
        for (var name of ["In 1", "In 2", "OTG Input 1/2"])
            HardwareModel.updateInputMuteState(name, false, true)
        heard()
        var level = part("OTG Input 1/2", "channelLevel")
        tryCompare(level, "leftDisplayValue", otgL * 100)
        tryCompare(level, "rightDisplayValue", otgR * 100)
        tryCompare(part("In 1", "channelLevel"), "leftDisplayValue", in1 * 100)
        var streamLevel = findChild(mixer.outputLayout.streamRow, "outputLevel")
        tryVerify(function () { return streamLevel.leftDisplayValue > 0 })
        compare(findChild(mixer.outputLayout.chatRow, "outputLevel").leftDisplayValue, 0)
        // Without new audio the output meters fall back to silence; the
        // inputs hold their last peak.
        waitOutputMetersSilent()
        compare(level.leftDisplayValue, otgL * 100)
    }

    // While a fader is held, the model does not move the faders.
    function test_heldFaderIgnoresTheModel() {
        var volume = part("Playback 1/2", "volumeSlider")
        var slider = findChild(volume, "streamSlider")
        var x = slider.handle.x + slider.handle.width / 2
        var y = slider.handle.y + slider.handle.height / 2
        mousePress(slider, x, y)
        verify(stripOf("Playback 1/2").volumeDragging)
        VirtualModel.updateChatVolume("Playback 1/2", 20)
        compare(volume.m_monitorValue, 100)
        mouseRelease(slider, x, y)
        VirtualModel.updateChatVolume("Playback 1/2", 30)
        compare(volume.m_monitorValue, 30)
    }

    // A committed name goes to the model and, for In 1 and In 2, to the
    // settings panel; a blank one is put back.
    function test_renameStrip() {
        var field = part("In 1", "aliasField")
        mouseClick(field)
        keySequence(StandardKey.SelectAll)
        keyClick(Qt.Key_M)
        keyClick(Qt.Key_I)
        keyClick(Qt.Key_C)
        keyClick(Qt.Key_Return)
        compare(role(HardwareModel, "In 1", 259), "mic")
        compare(mixerProbe.hardwareNames(), ["1:mic"])
        mouseClick(field)
        keySequence(StandardKey.SelectAll)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        compare(field.text, "mic")
        compare(role(HardwareModel, "In 1", 259), "mic")
        HardwareModel.updateAliasName("In 1", "In1")
        compare(field.text, "In1")
    }

    // An output row: a typed number moves the fader, the mute silences the bus.
    function test_outputRow() {
        var chatRow = mixer.outputLayout.chatRow
        var field = chatRow.valueField
        mouseClick(field)
        keySequence(StandardKey.SelectAll)
        keyClick(Qt.Key_5)
        keyClick(Qt.Key_0)
        compare(chatRow.slider.value, 50)
        compare(OutputModel.get("Chat Input").outputGain, 50)
        var sum = in1 + in2
        compareHeard([sum + otgL, sum + otgR, (sum + otgL) / 2, (sum + otgR) / 2])
        // Beyond the range: held at 100.
        keyClick(Qt.Key_0)
        compare(field.text, "100")
        compare(chatRow.slider.value, 100)
        mouseClick(chatRow.muteButton)
        compare(OutputModel.get("Chat Input").streamMute, true)
        verify(!chatRow.slider.isEnabled)
        compareHeard([sum + otgL, sum + otgR, 0, 0])
        mouseClick(chatRow.muteButton)
        compare(OutputModel.get("Chat Input").streamMute, false)
    }

    // A new hardware list (In 1 and In 2 bound) changes the strips in place:
    // the strip that stays is the same object.
    function test_bindKeepsStrips() {
        var otgCell = cellOf("OTG Input 1/2")
        mixerProbe.setStereoBind(true)
        tryCompare(mixer.hardwareLayout, "itemCount", 2)
        compare(cells(mixer.hardwareLayout).map(function (c) { return c.channelName }),
                ["In 1/2", "OTG Input 1/2"])
        verify(cellOf("OTG Input 1/2") === otgCell)
        verify(stripOf("In 1/2").stereoVisible)
        verify(findChild(stripOf("In 1/2"), "channelLevel").rightVisible)
        compare(cellOf("OTG Input 1/2").width, 144)
        mixerProbe.setStereoBind(false)
        tryCompare(mixer.hardwareLayout, "itemCount", 3)
        verify(cellOf("OTG Input 1/2") === otgCell)
    }

    function test_sessionAndPluginButtons() {
        var appButton = part("Playback 1/2", "sessionButton")
        compare(appButton.buttonText, "No Application")
        mouseClick(appButton)
        compare(mixerProbe.closedPopupsExcept(), ["3"])
        var popup = stripOf("Playback 1/2").popup
        verify(popup)
        tryVerify(function () { return popup.visible })
        mouseClick(appButton)
        verify(!popup.visible)
        mouseClick(part("In 1", "sessionButton"))
        compare(mixerProbe.closedPopupsExcept(), ["3", "4"])
        compare(stripOf("In 1").popup, null)
    }

    // The interface goes while every meter shows something: every meter of
    // the page falls to empty and stays so; with the interface back the
    // inputs show again.
    function test_metersEmptyWhenTheInterfaceGoes() {
        verify(mixerProbe.routeApplication("Playback 1/2"))
        var meters = [part("In 1", "channelLevel"), part("In 2", "channelLevel"),
                      part("OTG Input 1/2", "channelLevel"), part("Playback 1/2", "channelLevel"),
                      findChild(mixer.outputLayout.streamRow, "outputLevel"),
                      findChild(mixer.outputLayout.chatRow, "outputLevel")]
        tryVerify(function () {
            mixerProbe.play(2048)
            for (var meter of meters)
                if (!(meter.leftDisplayValue > 0))
                    return false
            return true
        }, 10000, "every meter lit")
        verify(mixerProbe.unplug())
        for (var i = 0; i < meters.length; ++i) {
            tryCompare(meters[i], "leftDisplayValue", 0, 5000, "meter " + i)
            tryCompare(meters[i], "rightDisplayValue", 0, 5000, "meter " + i)
        }
        wait(200)
        for (var meter of meters)
            compare(meter.leftDisplayValue, 0)
        verify(mixerProbe.plugBack())
        tryVerify(function () {
            mixerProbe.play(2048)
            return part("In 1", "channelLevel").leftDisplayValue > 0
        }, 10000, "In 1 lit again")
    }

    // The model without an OTG output: no OTG box.
    function test_otgBoxFollowsTheModel() {
        verify(mixerProbe.replug("kt40-lite-r2"))
        compare(audioManager.currentDevice, "KT40 Lite")
        verify(!mixer.outputLayout.otgBox.visible)
        verify(mixerProbe.replug("kt40-live-r2"))
        verify(mixer.outputLayout.otgBox.visible)
        tryCompare(mixer.hardwareLayout, "itemCount", 3)
    }

    // Idle, the page asks for no frame; a meter that moves does.
    function test_idlePageDoesNotRedraw() {
        var window = mixer.Window.window
        verify(window)
        var frames = 0
        var count = function () { frames++ }
        window.frameSwapped.connect(count)
        waitOutputMetersSilent()
        wait(300)
        frames = 0
        wait(1000)
        compare(frames, 0)
        mixerProbe.emitHardwareLevel("In 1", 60, 0)
        tryVerify(function () { return frames > 0 })
        window.frameSwapped.disconnect(count)
    }

    function test_switchToChinese() {
        var title = findChild(mixer.hardwareLayout, "groupTitle")
        compare(title.text, "Hardware Input Channels")
        mixerProbe.switchLanguage("简体中文")
        compare(title.text, "硬件输入通道")
        compare(findChild(mixer.virtualLayout, "groupTitle").text, "虚拟通道")
        compare(part("Playback 1/2", "sessionButton").buttonText, "无应用")
        mixerProbe.switchLanguage("English")
        compare(title.text, "Hardware Input Channels")
    }
}
