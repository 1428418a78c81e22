import QtQuick
import QtQuick.Controls
import Utils 1.0

// Rounded button with an optional image beside, above, below or instead of its text.
Button {
    id: button

    property string buttonText: ""
    property url imageSrc: ""
    property url hoverImageSrc: ""
    property string imagePosition: "left" // "left", "right", "top", "bottom"
    property int imageSpacing: 5
    property int imageMargin: 5
    property bool imageOnly: false
    property int imageWidth: 16
    property int imageHeight: 16
    property string tipText: ""
    property color textColor: Utils.white
    property color backgroundColor: Utils.channelBgColor
    property color hoverBackgroundColor: Utils.white_12
    property color pressedBackgroundColor: Utils.white_16
    property color borderColor: "transparent"
    property int borderWidth: 0
    property int radius: 4
    property int fontSize: 14
    property bool fontBold: false

    text: buttonText
    hoverEnabled: true
    padding: imageMargin

    readonly property url currentImage: (hovered && String(hoverImageSrc) !== "") ? hoverImageSrc : imageSrc
    readonly property bool hasImage: String(imageSrc) !== ""
    readonly property bool vertical: imagePosition === "top" || imagePosition === "bottom"

    contentItem: Item {  // qmllint disable deferred-property-id
        implicitWidth: layout.implicitWidth
        implicitHeight: layout.implicitHeight

        Grid {
            id: layout
            anchors.centerIn: parent
            columns: button.vertical ? 1 : 2
            spacing: button.imageOnly || !button.hasImage ? 0 : button.imageSpacing
            horizontalItemAlignment: Grid.AlignHCenter
            verticalItemAlignment: Grid.AlignVCenter
            layoutDirection: button.imagePosition === "right" ? Qt.RightToLeft : Qt.LeftToRight

            Image {
                visible: button.hasImage && button.imagePosition !== "bottom"
                width: button.imageWidth
                height: button.imageHeight
                sourceSize.width: width
                sourceSize.height: height
                source: visible ? button.currentImage : ""
            }
            Text {
                visible: !button.imageOnly && button.text !== ""
                text: button.text
                color: button.textColor
                font.pixelSize: button.fontSize
                font.bold: button.fontBold
                font.family: Utils.fontFamily
            }
            Image {
                visible: button.hasImage && button.imagePosition === "bottom"
                width: button.imageWidth
                height: button.imageHeight
                sourceSize.width: width
                sourceSize.height: height
                source: visible ? button.currentImage : ""
            }
        }
    }

    background: Rectangle {
        radius: button.radius
        color: button.pressed ? button.pressedBackgroundColor
             : button.hovered ? button.hoverBackgroundColor : button.backgroundColor
        border.color: button.borderColor
        border.width: button.borderWidth
    }

    CustomTooltip {
        text: button.tipText
        showTooltip: button.hovered && button.tipText !== ""
    }
}
