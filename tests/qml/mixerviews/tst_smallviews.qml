import QtQuick
import QtTest
import Kelvo.Models 1.0
import "qrc:/"

// The latency display and the channel list of the channel menu.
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
}
