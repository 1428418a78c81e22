import QtQuick
import Utils 1.0

// The help menu: the interface's firmware version, the language, the user
// guide, log collection, support and the program's version.
MenuDropdown {
    id: window
    objectName: "helpWindow"

    property string currentLanguage: "English"
    readonly property var container: typeof widgetContainer !== "undefined" ? widgetContainer : null
    readonly property string firmwareVersion: container && container.currentFirmwareVersion
                                              ? container.currentFirmwareVersion : ""
    readonly property bool english: currentLanguage.toLowerCase().indexOf("english") >= 0
    readonly property alias languageName: languageName

    signal languageClicked()
    signal userGuideClicked()
    signal uploadLogsClicked()
    signal supportClicked()
    signal aboutClicked()

    width: 206

    Column {
        width: 190
        MenuRow {
            objectName: "firmwareRow"
            text: qsTr("Firmware Updates")
            clickable: false
            Rectangle {
                objectName: "firmwareBadge"
                visible: window.firmwareVersion !== ""
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: badgeText.implicitWidth + 12
                height: 18
                radius: 4
                color: Utils.white_12
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: "V" + window.firmwareVersion
                    color: Utils.white_70
                    font.pixelSize: 11
                    font.family: Utils.fontFamily
                }
            }
        }
        MenuDivider {}
        MenuRow {
            objectName: "languageRow"
            text: qsTr("Language")
            Image {
                id: arrow
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                source: "qrc:/res/arrow_icon.png"
            }
            Text {
                id: languageName
                anchors.right: arrow.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: window.currentLanguage
                color: Utils.white_70
                font.pixelSize: 12
                font.family: Utils.fontFamily
            }
            onClicked: window.languageClicked()
        }
        MenuDivider {}
        MenuRow {
            objectName: "userGuideRow"
            text: qsTr("User Guide")
            onClicked: window.userGuideClicked()
        }
        MenuRow {
            objectName: "learnMoreRow"
            text: qsTr("Learn More")
            visible: false
        }
        MenuRow {
            objectName: "uploadLogsRow"
            text: qsTr("Upload Logs")
            onClicked: window.uploadLogsClicked()
        }
        MenuRow {
            objectName: "supportRow"
            text: qsTr("Get Support")
            visible: window.english
            onClicked: window.supportClicked()
        }
        MenuRow {
            objectName: "aboutRow"
            text: qsTr("About")
            onClicked: window.aboutClicked()
        }
    }
}
