import QtQuick
import QtQuick.Controls
import Utils 1.0

// The audio mode menu: a card per mode with its icon, title and description;
// the current mode's card is marked. Choosing a card emits modeChosen.
MenuDropdown {
    id: window
    objectName: "audioModeWindow"

    property string currentMode: "tonebench"
    signal modeChosen(string mode)

    width: 312

    // Descriptions are shown on at most three lines, without line breaks.
    function flatten(text) {
        return text.replace(/\s*\n\s*/g, "")
    }

    Column {
        width: 296
        spacing: 0
        Repeater {
            model: [
                { "mode": "daw", "title": qsTr("DAW Exclusive Mode"), "badge": "", "shown": true,
                  "text": qsTr("Provides a transparent driver path for DAW routing. Prevents overlapping audio signals by silencing the ToneBench mixer.") },
                { "mode": "tonebench", "title": qsTr("Simple Mode"), "badge": qsTr("Not for DAW usage"), "shown": true,
                  "text": qsTr("Enables internal routing and sub-mixes. Optimized for streaming and general use.") },
                { "mode": "mobile", "title": qsTr("Mobile Mode"), "badge": "", "shown": false,
                  "text": qsTr("Direct hardware routing to USB-C and OTG. Bypasses software processing for maximum compatibility with mobile devices.") }
            ]
            delegate: Rectangle {
                id: card
                required property var modelData
                readonly property bool current: window.currentMode === modelData.mode
                objectName: "modeCard_" + modelData.mode
                visible: modelData.shown
                width: 296
                height: visible ? 100 : 0
                radius: 4
                color: current ? "#1A576EF6" : (cardHover.hovered ? "#30313C" : "#B330313C")
                border.width: current ? 1 : 0
                border.color: "#5C78FF"

                HoverHandler {
                    id: cardHover
                }

                Image {
                    id: icon
                    x: 12
                    y: 14
                    width: 32
                    height: 32
                    source: "qrc:/res/audio_mode_" + card.modelData.mode + (card.current ? "_check" : "") + ".png"
                }
                Text {
                    id: title
                    anchors.left: icon.right
                    anchors.leftMargin: 10
                    anchors.verticalCenter: icon.verticalCenter
                    text: card.modelData.title
                    color: Utils.white
                    font.pixelSize: 14
                    font.bold: true
                    font.family: Utils.fontFamily
                }
                Rectangle {
                    visible: card.modelData.badge !== ""
                    anchors.left: title.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: title.verticalCenter
                    width: 102
                    height: 18
                    radius: 4
                    color: "#1AF6B436"
                    Text {
                        anchors.centerIn: parent
                        text: card.modelData.badge
                        color: "#FFAE43"
                        font.pixelSize: 11
                        font.family: Utils.fontFamily
                    }
                }
                Image {
                    visible: card.current
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: icon.verticalCenter
                    width: 16
                    height: 16
                    source: "qrc:/res/audio_mode_check.png"
                }
                Text {
                    objectName: "modeDescription"
                    x: 12
                    y: 54
                    width: parent.width - 24
                    height: 42
                    text: window.flatten(card.modelData.text)
                    color: Utils.white_70
                    font.pixelSize: 12
                    font.family: Utils.fontFamily
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                ToolTip.visible: cardHover.hovered
                ToolTip.delay: 500
                ToolTip.text: card.modelData.text
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: window.modeChosen(card.modelData.mode)
                }
            }
        }
    }
}
