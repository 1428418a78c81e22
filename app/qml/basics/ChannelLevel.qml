import QtQuick
import Utils 1.0

// The two-bar level meter of a strip or an output row: left above right,
// each a dB scale from levelFloorDb to levelCeilDb over the bar's width. A
// rise shows at once, a fall eases down in halving steps. The input changes
// as often as the meters are measured; the bars follow at most once per
// minFrameInterval and only when a fill moves by a whole pixel, so an idle
// meter never asks the window to draw.
Column {
    id: level

    // Inputs: the linear peak times 100 (0..100).
    property real m_leftValue: 0
    property real m_rightValue: 0
    // What the bars show.
    property real leftDisplayValue: 0
    property real rightDisplayValue: 0
    property real decayFactor: 0.5
    property real minDelta: 1.0
    property int decayInterval: 100
    property real levelFloorDb: -60
    property real levelCeilDb: 0
    property bool leftVisible: true
    property bool rightVisible: true
    property int levelHeight: 4
    property int minFrameInterval: 33

    property bool pendingInput: false

    spacing: 2
    width: 88

    // Bar position 0..1 of a value on the 0..100 scale.
    function barPosition(value) {
        if (value <= 0.01)
            return 0
        var db = 20 * Math.log(value / 100) / Math.LN10
        if (db <= levelFloorDb)
            return 0
        if (db >= levelCeilDb)
            return 1
        return (db - levelFloorDb) / (levelCeilDb - levelFloorDb)
    }

    // One decay step of a bar: the value it shows next.
    function decayStep(shown, input) {
        if (shown - input > minDelta)
            return Math.max(input, shown * decayFactor)
        if (input === 0 && shown > 0) {
            var next = shown * decayFactor
            return next < 0.5 ? 0 : next
        }
        return input
    }

    function stillDecaying(shown, input) {
        return (shown - input > minDelta) || (input === 0 && shown > 0)
    }

    function takeInput() {
        if (m_leftValue > leftDisplayValue)
            leftDisplayValue = m_leftValue
        if (m_rightValue > rightDisplayValue)
            rightDisplayValue = m_rightValue
        if ((m_leftValue < leftDisplayValue || m_rightValue < rightDisplayValue) && !decayTimer.running)
            decayTimer.start()
    }

    function inputChanged() {
        if (frameTimer.running) {
            pendingInput = true
            return
        }
        takeInput()
        frameTimer.start()
    }

    onM_leftValueChanged: inputChanged()
    onM_rightValueChanged: inputChanged()

    Timer {
        id: frameTimer
        interval: level.minFrameInterval
        onTriggered: {
            if (!level.pendingInput)
                return
            level.pendingInput = false
            level.takeInput()
            frameTimer.start()
        }
    }

    Timer {
        id: decayTimer
        interval: level.decayInterval
        repeat: true
        onTriggered: {
            level.leftDisplayValue = level.decayStep(level.leftDisplayValue, level.m_leftValue)
            level.rightDisplayValue = level.decayStep(level.rightDisplayValue, level.m_rightValue)
            if (!level.stillDecaying(level.leftDisplayValue, level.m_leftValue)
                    && !level.stillDecaying(level.rightDisplayValue, level.m_rightValue))
                decayTimer.stop()
        }
    }

    component Bar: Rectangle {
        id: bar
        property real position: 0
        width: level.width
        height: level.levelHeight
        radius: height / 2
        color: Utils.white_12
        clip: true

        Item {
            id: fill
            objectName: "fill"
            // Whole pixels only: a change below one redraws nothing.
            width: Math.round(bar.position * bar.width)
            height: bar.height
            clip: true
            Rectangle {
                // Fixed to the bar's width, so a colour stays at its level.
                width: bar.width
                height: bar.height
                radius: bar.radius
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: "#0FC0B3" }
                    GradientStop { position: 0.50; color: "#0FC0B3" }
                    GradientStop { position: 0.85; color: "#FFAC6A" }
                    GradientStop { position: 1.0; color: "#F84A4B" }
                }
            }
        }
    }

    Bar {
        objectName: "leftBar"
        visible: level.leftVisible
        position: level.barPosition(level.leftDisplayValue)
    }

    Bar {
        objectName: "rightBar"
        visible: level.rightVisible
        position: level.barPosition(level.rightDisplayValue)
    }
}
