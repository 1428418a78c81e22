import QtQuick
import QtQuick.Window
import Utils 1.0
import "basics"

// One output row: the bus meter, its mute, its fader and the fader's value
// as a number that can also be typed.
Row {
    id: row

    property string uniqueId: ""
    property alias leftValue: level.m_leftValue
    property alias rightValue: level.m_rightValue
    // The fader, 0..100.
    property real monitorValue: 100
    property bool muteChecked: false
    // Set while a typed number is being put right.
    property bool correcting: false

    readonly property alias slider: slider
    readonly property alias valueField: valueField
    readonly property alias muteButton: muteButton

    spacing: 12
    height: 32

    onMonitorValueChanged: slider.value = monitorValue

    ChannelLevel {
        id: level
        objectName: "outputLevel"
        anchors.verticalCenter: parent.verticalCenter
        // Grows by half of what the window gained over its base width.
        width: 240 + Math.max(0, ((row.Window.width > 0 ? row.Window.width : Utils.mainWindowWidth)
                                  - Utils.mainWindowWidth) / 2)
    }

    ImageButton {
        id: muteButton
        objectName: "outputMute"
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        checked: row.muteChecked
        imagePadding: 7
        imageSrc: "qrc:/res/output_mute.svg"
        un_imageSrc: "qrc:/res/output_unmute.svg"
        backgroundColor: Utils.white_7
        hoverBackgroundColor: Utils.white_12
        checkedBackgroundColor: Utils.white_12
        tipText: row.muteChecked ? qsTr("Unmute") : qsTr("Mute")
        onClicked: row.muteChecked = !row.muteChecked
    }

    HorizontalSlider {
        id: slider
        objectName: "outputSlider"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(80, row.width - level.width - muteButton.width - valueField.width - 3 * row.spacing)
        isEnabled: !row.muteChecked
        // Drawn greyed while muted, still movable.
        enabled: true
        value: 100
        onValueChanged: {
            row.monitorValue = value
            if (!row.correcting)
                valueField.text = String(Math.round(value))
        }
    }

    CustomTextField {
        id: valueField
        objectName: "outputValue"
        anchors.verticalCenter: parent.verticalCenter
        width: 41
        height: 32
        numericOnly: true
        numMin: 0
        numMax: 100
        text: "100"
        onTextEdited: {
            if (text === "")
                return
            row.correcting = true
            slider.value = Math.max(slider.from, Math.min(slider.to, parseInt(text, 10)))
            var shown = String(Math.round(slider.value))
            if (text !== shown)
                text = shown
            row.correcting = false
        }
        onActiveFocusChanged: {
            if (!activeFocus)
                text = String(Math.round(slider.value))
        }
    }
}
