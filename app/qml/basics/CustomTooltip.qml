import QtQuick
import QtQuick.Controls
import Utils 1.0

// Tooltip in the window's style; shown while `showTooltip` is true.
ToolTip {
    id: tip

    property bool showTooltip: false
    property int maxTextWidth: 320

    visible: showTooltip && text !== ""
    delay: 300
    padding: 8

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        color: Utils.white
        font.pixelSize: 12
        font.family: Utils.fontFamily
        wrapMode: Text.Wrap
        width: Math.min(implicitWidth, tip.maxTextWidth)
    }

    background: Rectangle {
        color: Utils.menuBgColor
        border.width: 1
        border.color: Utils.white_16
        radius: 4
    }
}
