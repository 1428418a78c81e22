import QtQuick
import QtTest
import Kelvo.Models 1.0
import "qrc:/"
import "qrc:/basics"

// The latency display, the channel list of the channel menu and the
// buttons' tooltips.
TestCase {
    id: test
    name: "SmallViews"
    width: 400
    height: 400
    visible: true
    when: windowShown

    Component {
        id: latencyComponent
        AsioInfoLayout {}
    }

    Component {
        id: listComponent
        ChannelItem {}
    }

    Component {
        id: buttonComponent
        ImageButton {
            x: 150
            y: 150
            width: 24
            height: 24
            tipText: "Close"
        }
    }

    function test_latencyDisplay() {
        var display = createTemporaryObject(latencyComponent, test)
        compare(display.height, 24)
        display.inputDelayTime = 11.5
        display.outputDelayTime = 3.25
        compare(findChild(display, "inputDelayText").text, "11.5ms")
        compare(findChild(display, "outputDelayText").text, "3.25ms")
    }

    function test_channelListIcons() {
        var list = createTemporaryObject(listComponent, test, { channelModel: VirtualModel })
        compare(list.listView.count, 3)
        compare(list.iconFor("OTG Input 1/2"), "qrc:/res/list_otg.svg")
        compare(list.iconFor("In 1/2"), "qrc:/res/list_in.svg")
        compare(list.iconFor("Playback 1/2"), "qrc:/res/list_game.svg")
        compare(list.iconFor("Playback 3/4"), "qrc:/res/list_chat.svg")
        compare(list.iconFor("Playback 5/6"), "qrc:/res/list_music.svg")
        compare(list.iconFor("Fx 1/2"), "qrc:/res/list_soundpad.svg")
        compare(list.height, 3 * 36)
    }

    // The check box follows the model, whoever changes it.
    function test_channelListFollowsTheModel() {
        mixerProbe.resetMixer()
        var list = createTemporaryObject(listComponent, test, { channelModel: VirtualModel })
        var entry = list.listView.itemAtIndex(2)
        var check = findChild(entry, "visibleCheck")
        verify(check.checked)
        VirtualModel.updateVisibleState("Playback 5/6", false)
        verify(!check.checked)
        mouseClick(check)
        verify(check.checked)
        compare(VirtualModel.count, 3)
    }

    // A tip's popup is made when the pointer first rests on its button, then
    // shown and hidden with the hover, centred over the button.
    function test_tooltipMadeOnFirstHover() {
        var button = createTemporaryObject(buttonComponent, test)
        var loader = findChild(button, "tipLoader")
        verify(loader)
        compare(loader.item, null)
        mouseMove(button, 12, 12)
        tryVerify(function () { return loader.item !== null && loader.item.visible })
        compare(loader.item.text, "Close")
        var tipCentre = loader.item.x + loader.item.width / 2
        fuzzyCompare(tipCentre, button.width / 2, 1)
        mouseMove(test, 5, 5)
        tryVerify(function () { return !loader.item.visible })
        mouseMove(button, 12, 12)
        tryVerify(function () { return loader.item.visible })
    }
}
