import QtQuick
import QtQuick.Controls
import Utils 1.0

// The toast: one message at a time near the top of the window, hidden after
// two seconds unless it is to be closed by hand.
Rectangle {
    id: message

    property string messageType: "success"
    property string messageText: ""
    property bool manualCloseMode: false
    property int hideDelay: 2000
    property int maxWidth: 400
    readonly property int padding: 24
    readonly property int iconSize: 24
    readonly property int iconSpacing: 8
    readonly property int closeSpace: manualCloseMode ? 32 : 0

    visible: false
    y: 40
    width: Math.min(maxWidth, 2 * padding + iconSize + iconSpacing + metrics.advanceWidth + closeSpace)
    height: Math.max(48, label.height + 2 * 12)
    color: "#1F2028"
    border.width: 1
    border.color: Utils.white_16
    radius: 4

    function open(type, text, manualClose) {
        if ((type !== "success" && type !== "error" && type !== "remind")
                || text === null || text === undefined) {
            console.log("messageTip is null!")
            return false
        }
        messageType = type
        messageText = text
        manualCloseMode = manualClose === true
        hideTimer.stop()
        hideAnimation.stop()
        y = 40
        opacity = 1.0
        visible = true
        if (!manualCloseMode)
            hideTimer.restart()
        return true
    }

    function closeMessage() {
        hideTimer.stop()
        hideAnimation.stop()
        visible = false
    }

    TextMetrics {
        id: metrics
        font: label.font
        text: message.messageText
    }

    Image {
        id: icon
        x: message.padding
        anchors.verticalCenter: parent.verticalCenter
        width: message.iconSize
        height: message.iconSize
        sourceSize.width: width
        sourceSize.height: height
        source: message.messageType === "remind" ? "qrc:/res/remind_icon.svg"
              : message.messageType === "success" ? "qrc:/res/success_icon.svg"
              : "qrc:/res/error_icon.svg"
    }

    Text {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: message.iconSpacing
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(80, message.width - 2 * message.padding - message.iconSize - message.iconSpacing
                        - message.closeSpace)
        text: message.messageText
        textFormat: Text.PlainText
        color: Utils.white
        font.pixelSize: 14
        font.bold: true
        font.family: Utils.fontFamily
        wrapMode: Text.Wrap
        horizontalAlignment: lineCount > 1 ? Text.AlignHCenter : Text.AlignLeft
    }

    Image {
        id: closeIcon
        visible: message.manualCloseMode
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        sourceSize.width: width
        sourceSize.height: height
        source: closeArea.containsMouse || closeArea.pressed ? "qrc:/res/popup_close_hover.svg"
                                                            : "qrc:/res/popup_close.svg"
        MouseArea {
            id: closeArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: message.closeMessage()
        }
    }

    Timer {
        id: hideTimer
        interval: message.hideDelay
        onTriggered: hideAnimation.start()
    }

    ParallelAnimation {
        id: hideAnimation
        NumberAnimation { target: message; property: "y"; from: 40; to: 0; duration: 300; easing.type: Easing.InOutQuad }
        NumberAnimation { target: message; property: "opacity"; from: 1.0; to: 0.3; duration: 300; easing.type: Easing.InOutQuad }
        onFinished: message.visible = false
    }
}
