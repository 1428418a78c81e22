import QtQuick
import Utils 1.0

// The language menu: one row per language, the current one checked.
MenuDropdown {
    id: window
    objectName: "languageWindow"

    readonly property var languages: typeof languageManager !== "undefined" && languageManager
                                     ? languageManager.availableLanguages : []
    readonly property string current: typeof languageManager !== "undefined" && languageManager
                                      ? languageManager.currentLanguage : "English"
    signal languageChosen(string name)

    width: 206
    contentHeight: languages.length * 36

    Column {
        width: 190
        Repeater {
            model: window.languages
            delegate: MenuRow {
                required property string modelData
                objectName: "languageRow_" + modelData
                text: modelData
                font.family: modelData === "English" ? "Segoe UI" : "Microsoft YaHei"
                Image {
                    visible: parent.modelData === window.current
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    source: "qrc:/res/item_check.png"
                }
                onClicked: window.languageChosen(modelData)
            }
        }
    }
}
