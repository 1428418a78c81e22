import QtQuick
import QtQuick.Controls
import Utils 1.0

// A plain button in the window's colours.
Button {
    id: button
    contentItem: Text {
        text: button.text
        color: Utils.white
        font.family: Utils.fontFamily
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 4
        color: button.hovered ? Utils.white_12 : Utils.channelBgColor
    }
}
