import QtQuick
import QtTest
import "qrc:/"

// The fader pair of a strip: a linked pair follows the held fader by the
// same movement, within 0..100, and reacts at once when turned back from a
// limit.
TestCase {
    id: test
    name: "VolumeSlider"
    width: 200
    height: 300
    visible: true
    when: windowShown

    Component {
        id: pairComponent
        VolumeSlider {
            height: 240
        }
    }

    // Holds the stream fader, moves it through `values`, returns the chat
    // fader's value after each.
    function dragStream(pair, values) {
        var seen = []
        pair.streamSlider.mousePressed()
        for (var i = 0; i < values.length; ++i) {
            pair.streamSlider.value = values[i]
            seen.push(pair.m_monitorValue)
        }
        pair.streamSlider.mouseReleased()
        return seen
    }

    function test_linkedFollowsWithinLimits() {
        var pair = createTemporaryObject(pairComponent, test, { m_isLink: true })
        pair.m_streamValue = 90
        pair.m_monitorValue = 40
        compare(dragStream(pair, [100, 30, 35, 60]), [50, 0, 5, 30])
        compare(pair.m_streamValue, 60)
        verify(!pair.m_dragging)
    }

    function test_linkedFromTheChatFader() {
        var pair = createTemporaryObject(pairComponent, test, { m_isLink: true })
        pair.m_streamValue = 20
        pair.m_monitorValue = 70
        pair.monitorSlider.mousePressed()
        pair.monitorSlider.value = 100
        compare(pair.m_streamValue, 50)
        pair.monitorSlider.value = 90
        compare(pair.m_streamValue, 40)
        pair.monitorSlider.mouseReleased()
    }

    function test_unlinkedMovesAlone() {
        var pair = createTemporaryObject(pairComponent, test, { m_isLink: false })
        pair.m_streamValue = 90
        pair.m_monitorValue = 40
        compare(dragStream(pair, [100, 10]), [40, 40])
    }

    // Set from outside (the model), the other fader stays where it is.
    function test_modelValuesDoNotDragTheOther() {
        var pair = createTemporaryObject(pairComponent, test, { m_isLink: true })
        pair.m_streamValue = 10
        compare(pair.m_monitorValue, 100)
    }

    // A real drag of the stream fader's handle.
    function test_mouseDrag() {
        var pair = createTemporaryObject(pairComponent, test, { m_isLink: true })
        pair.m_streamValue = 100
        pair.m_monitorValue = 60
        var slider = pair.streamSlider
        var handle = slider.handle
        var x = handle.x + handle.width / 2
        var y = handle.y + handle.height / 2
        mousePress(slider, x, y)
        verify(pair.m_dragging)
        mouseMove(slider, x, y + slider.availableHeight / 2)
        mouseRelease(slider, x, y + slider.availableHeight / 2)
        verify(!pair.m_dragging)
        verify(pair.m_streamValue < 60 && pair.m_streamValue > 40, "stream at " + pair.m_streamValue)
        fuzzyCompare(pair.m_monitorValue, Math.max(0, 60 + pair.m_streamValue - 100), 0.001)
    }

    function test_disabledWhileAllMuted() {
        var pair = createTemporaryObject(pairComponent, test, { m_streamEnabled: false, m_monitorEnabled: false })
        verify(!pair.streamSlider.enabled)
        verify(!pair.monitorSlider.enabled)
    }
}
