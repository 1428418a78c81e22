import QtQuick
import QtQuick.Controls
import Utils 1.0

// Horizontal slider 0..100 in the theme colours; greyed while `isEnabled` is false.
Slider {
    id: slider

    property bool isEnabled: true

    from: 0
    to: 100
    stepSize: 1
    live: true
    enabled: isEnabled
    implicitWidth: 120
    implicitHeight: 16

    background: Rectangle {
        x: slider.leftPadding
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: slider.availableWidth
        height: 4
        radius: 2
        color: Utils.sliderHBgColor
        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: slider.isEnabled ? Utils.progressHBgColor : Utils.handleDisableColor
        }
    }

    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: 12
        height: 12
        radius: 6
        color: !slider.isEnabled ? Utils.handleDisableColor
             : slider.pressed ? Utils.handleHBgColorPress : Utils.handleHBgColor
        border.color: Utils.handleBorderHColor
        border.width: 1
    }
}
