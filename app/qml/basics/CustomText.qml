import QtQuick
import Utils 1.0

// A text on a rounded background that can be clicked.
Rectangle {
    id: customText

    property string text: ""
    property color textColor: Utils.white
    property int fontSize: 14
    property bool fontBold: false
    property int horizontalPadding: 8
    property int verticalPadding: 4
    property alias elide: label.elide
    property alias horizontalAlignment: label.horizontalAlignment

    signal clicked()

    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: label.implicitHeight + 2 * verticalPadding
    color: "transparent"
    radius: 4

    Text {
        id: label
        anchors.fill: parent
        anchors.leftMargin: customText.horizontalPadding
        anchors.rightMargin: customText.horizontalPadding
        verticalAlignment: Text.AlignVCenter
        text: customText.text
        color: customText.textColor
        font.pixelSize: customText.fontSize
        font.bold: customText.fontBold
        font.family: Utils.fontFamily
        elide: Text.ElideRight
    }

    MouseArea {
        anchors.fill: parent
        onClicked: customText.clicked()
    }
}
