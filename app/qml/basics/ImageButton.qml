import QtQuick
import Utils 1.0

// An image that acts as a button. While `checked` is false the "un_" images
// show (falling back to the normal ones). A click toggles `checked` only with
// `checkEnable`, and always reports `checkChanged` while enabled.
Item {
    id: button

    property url imageSrc: ""
    property url hoverImageSrc: ""
    property url un_imageSrc: ""
    property url un_imageSrcHover: ""
    property bool checked: true
    property bool checkEnable: false
    property string tipText: ""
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

    Image {
        anchors.fill: parent
        sourceSize: Qt.size(width, height)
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
