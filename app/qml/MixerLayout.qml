import QtQuick
import QtQuick.Controls
import Kelvo.Models 1.0
import Utils 1.0

// The mixer page: the strips of the hardware inputs and of the application
// channels side by side (scrolling sideways when they do not fit), the
// sound-pad column at their right, and the output panel below.
Column {
    id: mixer

    readonly property var container: typeof widgetContainer !== "undefined" ? widgetContainer : null
    readonly property bool soundPadShown: container ? container.soundPadVisible === true : false
    readonly property alias hardwareLayout: hardwareLayout
    readonly property alias virtualLayout: virtualLayout
    readonly property alias outputLayout: outputLayout
    readonly property alias soundPadArea: soundPadArea

    Item {
        id: stripArea
        width: mixer.width
        height: mixer.height - outputLayout.height

        Flickable {
            id: flick
            objectName: "stripFlick"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: parent.width - (soundPadArea.visible ? soundPadArea.width : 0)
            contentWidth: strips.width
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentWidth > width
            clip: true

            readonly property bool overflowing: contentWidth > width

            Row {
                id: strips
                height: flick.height - (flick.overflowing ? 14 : 0)
                leftPadding: 8
                rightPadding: 8
                topPadding: 0
                spacing: 8

                ChannelLayout {
                    id: hardwareLayout
                    objectName: "hardwareLayout"
                    height: strips.height
                    chanelTitle: "Hardware Input Channels"
                    isHardware: true
                    channelModel: HardwareModel
                }

                ChannelLayout {
                    id: virtualLayout
                    objectName: "virtualLayout"
                    height: strips.height
                    chanelTitle: "Virtual Channels"
                    channelModel: VirtualModel
                }
            }

            ScrollBar.horizontal: ScrollBar {
                policy: flick.overflowing ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                height: 8
            }
        }

        // The sound pad's column. The sound-pad views put their placeholder
        // (SoundPadLayout.qml) in here; it repositions the embedded widget
        // through its updateWidgetPosition() whenever this column moves or
        // changes size, which `moved` reports.
        Item {
            id: soundPadArea
            objectName: "soundPadArea"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 384
            visible: mixer.soundPadShown

            signal moved()

            function reposition() {
                for (var i = 0; i < children.length; ++i) {
                    if (typeof children[i].updateWidgetPosition === "function")
                        children[i].updateWidgetPosition()
                }
                moved()
            }
            onXChanged: reposition()
            onYChanged: reposition()
            onWidthChanged: reposition()
            onHeightChanged: reposition()

            SoundPadLayout {
                id: soundPadLayout
                objectName: "soundPadLayout"
                anchors.fill: parent
            }
        }
    }

    OutputLayout {
        id: outputLayout
        objectName: "outputLayout"
        width: mixer.width
        height: 176
        channelModel: OutputModel
    }
}
