import QtQuick
import QtQuick.Window
import QtTest

TestCase {
    id: testCase
    name: "SoundPadLayout"
    when: windowShown

    Window {
        id: host
        width: 800
        height: 600
        visible: true
    }

    // Dragged over the pad's place by the test; it carries what its keys say.
    Component {
        id: dragSource
        Rectangle {
            width: 10
            height: 10
            Drag.hotSpot.x: 5
            Drag.hotSpot.y: 5
        }
    }

    function init() {
        failOnWarning(/^(?!This plugin does not support).*/)
        mocks.reset()
    }

    function makeLayout() {
        var component = Qt.createComponent("qrc:/SoundPadLayout.qml")
        compare(component.status, Component.Ready, component.errorString())
        var layout = createTemporaryObject(component, host.contentItem, {"x": 400, "y": 60, "width": 384, "height": 484})
        verify(layout)
        return layout
    }

    // On the turn after completion the pad is made, shown as stored and placed.
    function test_placesThePad() {
        widgetContainer.soundPadVisible = false
        makeLayout()
        tryVerify(function () { return widgetContainer.calls.indexOf("initSoundPadWidget") >= 0 })
        var calls = widgetContainer.calls.filter(function (c) { return c !== "setSoundPadRect" })
        compare(calls, ["initSoundPadWidget", "setSoundPadVisible false false"])
        compare(widgetContainer.calls[widgetContainer.calls.length - 1], "setSoundPadRect")
    }

    // Something without URLs dropped on the pad reaches it as an empty list.
    function test_dropWithoutUrls() {
        var layout = makeLayout()
        tryVerify(function () { return widgetContainer.calls.indexOf("setSoundPadRect") >= 0 })
        mocks.clearCalls()
        var source = createTemporaryObject(dragSource, host.contentItem, {"x": 500, "y": 200})
        source.Drag.active = true
        compare(widgetContainer.calls, ["dragEnter"])
        source.Drag.drop()
        compare(widgetContainer.calls, ["dragEnter", "drop []"])
    }
}
