import QtQuick
import Utils 1.0

// An icon and a label in a row, with a hover background.
Rectangle {
    id: button

    property url iconSource: ""
    property string buttonText: ""
    property color buttonTextColor: Utils.white
    property color backgroundColor: "transparent"
    property color hoverBackgroundColor: Utils.white_7
    property int backgroundRadius: 4
    property int iconSize: 16
    property int spacing: 8
    property int fontSize: 14
    readonly property bool hovered: area.containsMouse

    signal clicked()

    implicitWidth: row.implicitWidth + 16
    implicitHeight: Math.max(28, row.implicitHeight + 8)
    radius: backgroundRadius
    color: hovered ? hoverBackgroundColor : backgroundColor

    Row {
        id: row
        anchors.centerIn: parent
        spacing: button.spacing
        Image {
            visible: String(button.iconSource) !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: button.iconSize
            height: button.iconSize
            sourceSize.width: width
            sourceSize.height: height
            source: button.iconSource
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.buttonText
            color: button.buttonTextColor
            font.pixelSize: button.fontSize
            font.family: Utils.fontFamily
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
