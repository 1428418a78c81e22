import QtQuick
import QtQuick.Controls
import Utils 1.0

// Vertical slider 0..100 (100 at the top). While pressed or hovered it shows
// its rounded value in a tag at its left or right.
Slider {
    id: slider

    property string valueIndicatorPosition: "right" // "left" or "right"
    property bool inverted: true

    signal mousePressed()
    signal mouseReleased()

    orientation: Qt.Vertical
    from: 0
    to: 100
    stepSize: 1
    live: true
    hoverEnabled: true
    implicitWidth: 16
    implicitHeight: 120

    onPressedChanged: pressed ? mousePressed() : mouseReleased()

    // Qt's vertical slider already runs from the bottom up; `inverted` keeps
    // that, and false turns it upside down.
    readonly property real shownPosition: inverted ? visualPosition : 1 - visualPosition

    background: Rectangle {
        x: slider.leftPadding + slider.availableWidth / 2 - width / 2
        y: slider.topPadding
        width: 4
        height: slider.availableHeight
        radius: 2
        color: Utils.sliderBgColor
        Rectangle {
            y: slider.shownPosition * parent.height
            width: parent.width
            height: parent.height - y
            radius: 2
            color: Utils.progressBgColor
        }
    }

    handle: Rectangle {  // qmllint disable deferred-property-id
        x: slider.leftPadding + slider.availableWidth / 2 - width / 2
        y: slider.topPadding + slider.shownPosition * (slider.availableHeight - height)
        width: 14
        height: 14
        radius: 7
        color: slider.pressed ? Utils.handleBgColorPress : Utils.handleBgColor
        border.color: Utils.handleBorderColor
        border.width: 1

        Rectangle {
            visible: slider.pressed || slider.hovered
            anchors.verticalCenter: parent.verticalCenter
            x: slider.valueIndicatorPosition === "left" ? -width - 6 : parent.width + 6
            width: valueText.implicitWidth + 8
            height: 18
            radius: 2
            color: Utils.menuBgColor
            border.color: Utils.white_16
            Text {
                id: valueText
                anchors.centerIn: parent
                text: Math.round(slider.value)
                color: Utils.white
                font.pixelSize: 11
                font.family: Utils.fontFamily
            }
        }
    }
}
