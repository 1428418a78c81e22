import QtQuick
import Utils 1.0

// An image that acts as a button. While `checked` is false the "un_" images
// show (falling back to the normal ones). A click toggles `checked` only with
// `checkEnable`, and always reports `checkChanged` while enabled. Optionally
// it draws a rounded background (its own colour while checked) with the
// image inset by `imagePadding`.
Item {
    id: button

    property url imageSrc: ""
    property url hoverImageSrc: ""
    property url un_imageSrc: ""
    property url un_imageSrcHover: ""
    property bool checked: true
    property bool checkEnable: false
    property string tipText: ""
    property color backgroundColor: "transparent"
    property color checkedBackgroundColor: backgroundColor
    property color hoverBackgroundColor: backgroundColor
    property int backgroundRadius: 4
    property int imagePadding: 0
    readonly property bool hovered: area.containsMouse

    signal checkChanged(bool checkState)
    signal clicked()

    implicitWidth: 24
    implicitHeight: 24

    function pick(primary, fallback) {
        return primary.toString() !== "" ? primary : fallback
    }

    readonly property url shownImage: {
        if (checked)
            return hovered ? pick(hoverImageSrc, imageSrc) : imageSrc
        var unchecked = pick(un_imageSrc, imageSrc)
        return hovered ? pick(un_imageSrcHover, unchecked) : unchecked
    }

    Rectangle {
        anchors.fill: parent
        radius: button.backgroundRadius
        color: button.checked ? button.checkedBackgroundColor
                              : (button.hovered ? button.hoverBackgroundColor : button.backgroundColor)
        opacity: button.enabled ? 1.0 : 0.4
        visible: color.a > 0
    }

    Image {
        anchors.fill: parent
        anchors.margins: button.imagePadding
        sourceSize.width: width
        sourceSize.height: height
        source: button.shownImage
        opacity: button.enabled ? 1.0 : 0.4
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (button.checkEnable)
                button.checked = !button.checked
            button.checkChanged(button.checked)
            button.clicked()
        }
    }

    CustomTooltip {
        text: button.tipText
        showTooltip: button.hovered && button.tipText !== ""
    }
}
