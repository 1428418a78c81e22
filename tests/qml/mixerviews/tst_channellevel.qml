import QtQuick
import QtTest
import "qrc:/basics"

// The meter: where a level lands on the bar, how it falls, and that it
// follows its input at a bounded rate and redraws only on a whole pixel.
TestCase {
    id: test
    name: "ChannelLevel"
    width: 200
    height: 50
    visible: true
    when: windowShown

    Component {
        id: meterComponent
        ChannelLevel {
            width: 100
        }
    }

    function fillOf(meter, name) {
        var bar = findChild(meter, name)
        return findChild(bar, "fill")
    }

    function test_barPosition_data() {
        return [
            { tag: "silence", value: 0, position: 0 },
            { tag: "at the floor of the display", value: 0.01, position: 0 },
            { tag: "-60 dB", value: 0.1, position: 0 },
            { tag: "-40 dB", value: 1, position: 1 / 3 },
            { tag: "-20 dB", value: 10, position: 2 / 3 },
            { tag: "-6 dB", value: 50.11872, position: 0.9 },
            { tag: "full scale", value: 100, position: 1 },
            { tag: "above full scale", value: 140, position: 1 },
        ]
    }
    function test_barPosition(data) {
        var meter = createTemporaryObject(meterComponent, test)
        fuzzyCompare(meter.barPosition(data.value), data.position, 1e-6)
    }

    function test_fillFollowsTheLevel() {
        var meter = createTemporaryObject(meterComponent, test)
        meter.m_leftValue = 10
        compare(meter.leftDisplayValue, 10)
        compare(fillOf(meter, "leftBar").width, 67)
        compare(fillOf(meter, "rightBar").width, 0)
        meter.rightVisible = false
        verify(!findChild(meter, "rightBar").visible)
    }

    // Fed 100 then 0: 100, 50, 25, ... one step per 100 ms, 0 below 0.5.
    function test_fallsInHalvingSteps() {
        var meter = createTemporaryObject(meterComponent, test)
        var shown = []
        meter.leftDisplayValueChanged.connect(function () { shown.push(meter.leftDisplayValue) })
        meter.m_leftValue = 100
        meter.m_leftValue = 0
        tryVerify(function () { return meter.leftDisplayValue === 0 }, 3000)
        compare(shown, [100, 50, 25, 12.5, 6.25, 3.125, 1.5625, 0.78125, 0])
        // Stopped: nothing changes any more.
        wait(250)
        compare(shown.length, 9)
    }

    // A fall to a level that is not 0 ends at that level.
    function test_fallsToTheNewLevel() {
        var meter = createTemporaryObject(meterComponent, test)
        meter.m_leftValue = 80
        meter.m_leftValue = 30
        tryCompare(meter, "leftDisplayValue", 30, 2000)
        wait(150)
        compare(meter.leftDisplayValue, 30)
    }

    // Inputs arriving faster than the frame interval are taken once per
    // interval, the last one winning.
    function test_boundedRate() {
        var meter = createTemporaryObject(meterComponent, test)
        meter.minFrameInterval = 200
        var updates = 0
        meter.leftDisplayValueChanged.connect(function () { updates++ })
        meter.m_leftValue = 10
        for (var v = 11; v <= 40; ++v)
            meter.m_leftValue = v
        compare(updates, 1)
        compare(meter.leftDisplayValue, 10)
        tryCompare(meter, "leftDisplayValue", 40, 1000)
        compare(updates, 2)
    }

    // A change smaller than a pixel of fill leaves the fill untouched.
    function test_noRedrawBelowAPixel() {
        var meter = createTemporaryObject(meterComponent, test)
        meter.minFrameInterval = 0
        meter.m_leftValue = 50
        var fill = fillOf(meter, "leftBar")
        var changes = 0
        fill.widthChanged.connect(function () { changes++ })
        meter.m_leftValue = 50.2
        wait(50)
        compare(changes, 0)
        meter.m_leftValue = 60
        wait(50)
        compare(changes, 1)
    }
}
