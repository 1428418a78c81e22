import QtQuick
import QtQuick.Controls
import Utils 1.0

// Tooltip in the window's style over the item it is declared in; shown while
// `showTooltip` is true. The popup is made the first time it is wanted: the
// window has dozens of buttons with tips, and a popup with its laid-out text
// for each would cost every start its time and memory (and a tip in Chinese
// the Chinese fonts) for tips few of them ever show.
Item {
    id: holder

    property string text: ""
    property bool showTooltip: false
    property int maxTextWidth: 320

    property bool wanted: false
    onShowTooltipChanged: {
        if (showTooltip)
            wanted = true
    }

    anchors.fill: parent

    Loader {
        objectName: "tipLoader"
        anchors.fill: parent
        active: holder.wanted || holder.showTooltip

        sourceComponent: ToolTip {
            id: tip

            text: holder.text
            visible: holder.showTooltip && text !== ""
            delay: 300
            padding: 8

            contentItem: Text {
                text: tip.text
                textFormat: Text.PlainText
                color: Utils.white
                font.pixelSize: 12
                font.family: Utils.fontFamily
                wrapMode: Text.Wrap
                width: Math.min(implicitWidth, holder.maxTextWidth)
            }

            background: Rectangle {
                color: Utils.menuBgColor
                border.width: 1
                border.color: Utils.white_16
                radius: 4
            }
        }
    }
}
