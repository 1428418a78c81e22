import QtQuick

// The menu bar of the main window. Its menus and drop-down windows come with
// the window integration; until then it shows the menu titles only.
Item {
    id: menuBar

    property string currentLanguage: "English"
    property string currentAudioMode: "tonebench"
    property var dawMaskRectRef: null
    property var loadLayoutRef: null
    property var messageTipRef: null

    function showPluginManager(fromMenuBar, posX, posY, parentWindow) {
    }

    function hideAllWindows() {
        if (typeof Resize !== "undefined" && Resize)
            Resize.clearExclusionAreas()
    }

    function calculateWindowRect(window) {
        return Qt.rect(window.x, window.y, window.width, window.height)
    }

    function showMaskTip() {
    }

    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 24
        Repeater {
            model: [qsTr("Channels"), qsTr("Audio Mode"), qsTr("Plugin"), qsTr("Language"), qsTr("Help")]
            Text {
                required property string modelData
                text: modelData
                color: Utils.white
                font.pixelSize: 14
                font.family: Utils.fontFamily
            }
        }
    }
}
